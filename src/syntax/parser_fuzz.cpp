// libFuzzer target for the parser: module, IPython and expression modes and window parses must
// never crash; a parsed module's statements lie inside the text in order; and re-parsing a
// statement of a parsed module as a window gives the same statement.
//
// Build with clang: cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
//   -DVELIN_FUZZ=ON -DVELIN_SANITIZE=ON && cmake --build build/fuzz --target syntax_parser_fuzz
// With another compiler the target is a plain driver that runs the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/ast_dump.h"
#include "syntax/parser.h"

namespace {

using namespace velin::syntax;

void collect(List<Stmt*> body, TextRange within, std::vector<const Stmt*>& out);

void collect_stmt(const Stmt& s, std::vector<const Stmt*>& out) {
  out.push_back(&s);
  for_each_suite(s, [&](List<Stmt*> body) { collect(body, s.range, out); });
}

void collect(List<Stmt*> body, TextRange within, std::vector<const Stmt*>& out) {
  uint32_t last = within.start;
  for (const Stmt* s : body) {
    if (s->range.start < last || !within.contains_range(s->range)) std::abort();
    last = s->range.end;
    collect_stmt(*s, out);
  }
}

std::string dump_one(const Stmt& s) {
  Stmt* item = const_cast<Stmt*>(&s);
  std::string out;
  dump_module_oracle_form(Module{s.range, List<Stmt*>{&item, 1}}, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_expression(text);
  (void)parse_module(text, ParseMode::kIpython);
  auto parsed = parse_module(text);
  if (!parsed) return 0;
  std::vector<const Stmt*> statements;
  collect(parsed->module->body, parsed->module->range, statements);
  if (statements.empty()) return 0;
  const Stmt& pick = *statements[(size > 0 ? data[0] : 0) % statements.size()];
  auto window = parse_window(text, pick.range.start, pick.range.end);
  if (!window || window->module->body.size() != 1 || dump_one(*window->module->body[0]) != dump_one(pick)) {
    std::abort();
  }
  return 0;
}
