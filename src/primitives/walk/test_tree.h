// Test support: a parsed fixture and the source text of a node.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "syntax/parser.h"

namespace velin::primitives::walk::testing {

// `text` must stay declared before `parsed`: members are initialised in declaration order, and the
// parse reads the member `text`, not the constructor argument that was moved into it.
struct Tree {
  std::string text;
  syntax::ParsedModule parsed;

  explicit Tree(std::string source, syntax::ParseMode mode = syntax::ParseMode::kModule)
      : text(std::move(source)), parsed(parse(text, mode)) {}
  static syntax::ParsedModule parse(const std::string& text, syntax::ParseMode mode) {
    auto result = syntax::parse_module(text, mode);
    if (!result) {
      // Records the parser's message first, then aborts, as there is no tree to return to the
      // test.
      ADD_FAILURE() << "fixture does not parse: " << result.error().message;
      std::abort();
    }
    return std::move(result).value();
  }
  const syntax::Module& module() const { return *parsed.module; }
  const syntax::Stmt& stmt(uint32_t i = 0) const { return *parsed.module->body[i]; }
  // The view borrows from `text`, so it must not outlive the `Tree`.
  std::string_view slice(syntax::TextRange range) const {
    return std::string_view(text).substr(range.start, range.length());
  }
};

}  // namespace velin::primitives::walk::testing
