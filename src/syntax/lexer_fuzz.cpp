// libFuzzer target for the tokenizer: the full, IPython, window and fragment entry points must
// never crash, and their tokens must be ordered, non-overlapping and inside the text.
//
// Build with clang: cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
//   -DVELIN_FUZZ=ON -DVELIN_SANITIZE=ON && cmake --build build/fuzz --target syntax_lexer_fuzz
// With another compiler the target is a plain driver that runs the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "syntax/lexer.h"
#include "syntax/token_scan.h"

namespace {

void check(std::string_view text, const velin::syntax::Lexed& lexed, uint32_t lower = 0) {
  uint32_t last = lower;
  for (const auto& t : lexed.tokens) {
    if (t.range.start < last || t.range.end > text.size()) std::abort();
    last = t.range.end;
  }
  for (const auto& e : lexed.errors) {
    if (e.range.end > text.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velin::syntax;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Lexed full = lex_module(text);
  check(text, full);
  check(text, lex_module(text, LexMode::kIPython));
  check(text, lex_fragment(text));
  // A window from the start of a line in the middle of the text to a later line start.
  const auto half = static_cast<uint32_t>(size / 2);
  uint32_t start = half;
  while (start > 0 && text[start - 1] != '\n') --start;
  uint32_t end = half;
  while (end < size && text[end] != '\n') ++end;
  if (end < size) ++end;
  check(text, lex_window(text, start, end), start);
  (void)interpolated_ranges(full.tokens);
  std::vector<TextRange> comments;
  for (const auto& t : full.tokens) {
    if (t.kind == TokenKind::kComment) comments.push_back(t.range);
  }
  BackwardsScanner scanner(text, static_cast<uint32_t>(size), comments);
  for (int i = 0; i < 64; ++i) {
    const ScannedToken t = scanner.previous();
    if (t.range.end > size) std::abort();
    if (t.kind == TokenKind::kEndOfFile || t.kind == TokenKind::kUnknown) break;
  }
  return 0;
}
