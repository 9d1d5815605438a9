// Test support: a small Python fixture lexed with the real tokenizer, as a `SourceView`.
// Header-only; a test that includes it links velin_source_testing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source/source_view.h"
#include "syntax/lexer.h"

namespace velin::source::testing {

struct LexedFixture {
  std::string text;
  std::vector<syntax::Token> tokens;
  std::vector<syntax::TextRange> comments;
  std::vector<uint32_t> cells;

  explicit LexedFixture(std::string source, std::vector<uint32_t> cell_boundaries = {})
      : text(std::move(source)), cells(std::move(cell_boundaries)) {
    tokens = syntax::lex_module(text, cells.empty() ? syntax::LexMode::kModule : syntax::LexMode::kIPython).tokens;
    for (const syntax::Token& t : tokens) {
      if (t.kind == syntax::TokenKind::kComment) comments.push_back(t.range);
    }
  }
  LexedFixture(const LexedFixture&) = delete;
  LexedFixture& operator=(const LexedFixture&) = delete;

  SourceView view() const { return SourceView{text, tokens, comments, cells}; }
  /// The offset of the first occurrence of `needle` (which must occur).
  uint32_t at(std::string_view needle) const {
    size_t i = text.find(needle);
    if (i == std::string::npos) __builtin_trap();
    return static_cast<uint32_t>(i);
  }
};

}  // namespace velin::source::testing
