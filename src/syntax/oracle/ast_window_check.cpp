// Window parse check: for every statement (at any depth) of each file, parsing the window
// [statement start, statement end) must give exactly that statement (same dump, same absolute
// ranges) and the full parse's tokens of that region.
//   velin-syntax-ast-windows [--max-windows N] FILE...
// Prints one line per difference and a closing "windows: N checked, N differ"; exit status 1
// when any differs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "syntax/ast_dump.h"
#include "syntax/parser.h"

using namespace velin::syntax;

namespace {

void collect(List<Stmt*> body, std::vector<const Stmt*>& out);

void collect_stmt(const Stmt& s, std::vector<const Stmt*>& out) {
  out.push_back(&s);
  for_each_suite(s, [&](List<Stmt*> body) { collect(body, out); });
}

void collect(List<Stmt*> body, std::vector<const Stmt*>& out) {
  for (const Stmt* s : body) collect_stmt(*s, out);
}

std::string dump_one(const Stmt& s) {
  Stmt* item = const_cast<Stmt*>(&s);
  Module module{s.range, List<Stmt*>{&item, 1}};
  std::string out;
  dump_module_oracle_form(module, out);
  return out;
}

/// Tokens that start inside [start, end), without zero-width Dedents at `start` (they close the
/// line before) and zero-width Newline/Dedent at `end`.
std::vector<Token> region_tokens(const std::vector<Token>& tokens, uint32_t start, uint32_t end) {
  std::vector<Token> out;
  for (const Token& t : tokens) {
    if (t.range.start < start) continue;
    if (t.range.start == start && t.kind == TokenKind::kDedent) continue;
    if (t.range.start > end) break;
    if (t.range.start == end && (t.range.is_empty() || t.kind != TokenKind::kEndOfFile)) {
      if (t.range.is_empty()) continue;
      break;
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  size_t max_windows = SIZE_MAX;
  size_t checked = 0;
  size_t differ = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--max-windows" && i + 1 < argc) {
      max_windows = std::strtoull(argv[++i], nullptr, 10);
      continue;
    }
    std::ifstream in(arg, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto full = parse_module(text);
    if (!full) continue;
    std::vector<const Stmt*> statements;
    collect(full->module->body, statements);
    size_t step = statements.size() > max_windows ? statements.size() / max_windows + 1 : 1;
    for (size_t k = 0; k < statements.size(); k += step) {
      const Stmt& s = *statements[k];
      ++checked;
      auto window = parse_window(text, s.range.start, s.range.end);
      std::string problem;
      if (!window) {
        problem = "does not parse: " + window.error().message;
      } else if (window->module->body.size() != 1) {
        problem = std::to_string(window->module->body.size()) + " statements";
      } else if (dump_one(*window->module->body[0]) != dump_one(s)) {
        problem = "tree differs:\n" + dump_one(*window->module->body[0]) + "--- full parse:\n" + dump_one(s);
      } else if (region_tokens(window->tokens, s.range.start, s.range.end) !=
                 region_tokens(full->tokens, s.range.start, s.range.end)) {
        auto a = region_tokens(window->tokens, s.range.start, s.range.end);
        auto b = region_tokens(full->tokens, s.range.start, s.range.end);
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        auto describe = [&](const std::vector<Token>& v) {
          if (at >= v.size()) return std::string("<end>");
          return std::string(token_kind_name(v[at].kind)) + " " + std::to_string(v[at].range.start) + "-" +
                 std::to_string(v[at].range.end);
        };
        problem = "tokens differ at " + std::to_string(at) + ": window " + describe(a) + ", full " + describe(b);
      }
      if (!problem.empty()) {
        ++differ;
        std::printf("DIFF %s [%u, %u): %s\n", arg.c_str(), s.range.start, s.range.end, problem.c_str());
      }
    }
  }
  std::printf("windows: %zu checked, %zu differ\n", checked, differ);
  return differ == 0 ? 0 : 1;
}
