// Test support: a parsed fixture with its comment ranges and optional cell boundaries.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "source/source_view.h"
#include "source/statement_queries.h"
#include "syntax/parser.h"

namespace velin::primitives::orderer::testing {

// Parses a source string once and keeps the text, the parse result and the comment ranges
// together, so tests can build a view, take the top-level statements and turn substrings into
// offsets from one object. The text member must stay declared before parsed, because members
// initialize in declaration order and parse reads it.
struct Parsed {
  std::string text;
  syntax::ParsedModule parsed;
  std::vector<syntax::TextRange> comments;
  std::vector<uint32_t> cells;

  explicit Parsed(std::string source, std::vector<uint32_t> cell_boundaries = {})
      : text(std::move(source)), parsed(parse(text)), cells(std::move(cell_boundaries)) {
    for (const syntax::Token& t : parsed.tokens) {
      if (t.kind == syntax::TokenKind::kComment) comments.push_back(t.range);
    }
  }
  static syntax::ParsedModule parse(const std::string& text) {
    auto result = syntax::parse_module(text);
    if (!result) {
      ADD_FAILURE() << "fixture does not parse: " << result.error().message;
      // ADD_FAILURE only records the failure and carries on, and there is no module to return
      // here.
      std::abort();
    }
    return std::move(result).value();
  }
  source::SourceView view() const { return {text, parsed.tokens, comments, cells}; }
  source::Statements body() const { return source::statements_of(parsed.module->body); }
  // Finds the first occurrence. The needle must be present, since npos would narrow to the largest
  // uint32_t.
  uint32_t at(std::string_view needle) const { return static_cast<uint32_t>(text.find(needle)); }
  uint32_t after(std::string_view needle) const { return at(needle) + static_cast<uint32_t>(needle.size()); }
};

}  // namespace velin::primitives::orderer::testing
