// Test support: a small Python fixture parsed with the real parser, with its comment ranges and
// optional notebook cell boundaries, as a `SourceView` and a module body. Header-only; a test
// that includes it links velin_source_testing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "source/source_view.h"
#include "source/statement_queries.h"
#include "syntax/parser.h"

namespace velin::source::testing {

struct ParsedFixture {
  std::string text;
  syntax::ParsedModule parsed;
  std::vector<syntax::TextRange> comments;
  std::vector<uint32_t> cells;

  explicit ParsedFixture(std::string source, std::vector<uint32_t> cell_boundaries = {})
      : text(std::move(source)), parsed(parse(text)), cells(std::move(cell_boundaries)) {
    for (const syntax::Token& t : parsed.tokens) {
      if (t.kind == syntax::TokenKind::kComment) comments.push_back(t.range);
    }
  }
  /// The parse of `text`; a fixture that does not parse stops the test binary.
  static syntax::ParsedModule parse(const std::string& text) {
    auto result = syntax::parse_module(text);
    if (!result) {
      ADD_FAILURE() << "fixture does not parse: " << result.error().message;
      std::abort();
    }
    return std::move(result).value();
  }
  SourceView view() const { return {text, parsed.tokens, comments, cells}; }
  Statements body() const { return statements_of(parsed.module->body); }
  /// The offset of the first occurrence of `needle`, and the offset just after it.
  uint32_t at(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
  uint32_t after(std::string_view needle) const { return at(needle) + static_cast<uint32_t>(needle.size()); }
};

}  // namespace velin::source::testing
