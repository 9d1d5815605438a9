// Semantic syntax checks: the errors the interpreter raises when it compiles a tree that parsed,
// and syntax that is newer than the target Python version. The parser accepts the newest grammar
// everywhere; these checks tell whether the interpreter of the target version would take the code.
//
// A false positive fails a clean file, so every check here is exact for what it covers; a case the
// checks cannot decide exactly is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "syntax/ast.h"
#include "syntax/token.h"

namespace velin::syntax {

struct SemanticError {
  std::string message;  // the interpreter's wording, or "Cannot use {construct} on Python {t} (syntax was
                        // added in Python {v})"
  TextRange range;

  bool operator==(const SemanticError&) const = default;
};

struct SemanticOptions {
  uint8_t major = 3;
  uint8_t minor = 14;
  bool ipython = false;  // a notebook cell: `await`, `async for` and `async with` are allowed at top level
};

/// What the checks read: the module's statements and, for the forms the tree does not record
/// (parenthesized `with` items, quotes and comments inside f-strings), the text they were parsed
/// from. `tokens` may be empty; comments inside f-strings are then not looked for.
struct SemanticInput {
  const List<Stmt*>& body;
  std::string_view source;
  std::span<const Token> tokens = {};
};

/// The first semantic syntax error of the statements (in source order), or none.
std::optional<SemanticError> check_semantic_syntax(const SemanticInput& input,
                                                   const SemanticOptions& options);

/// The same answer as `check_semantic_syntax(input, options)` for a module that was edited only
/// inside the ranges `changed` (offsets of `input.source`; every edit lies in one) from a module
/// on which that check, with the same options, found nothing; statements outside the ranges,
/// and the headers of those that hold one, are as they were there. Walks only the parts an edit
/// can make fail (the innermost definition body or top-level statement around each range) and
/// the whole check only when one of them fails or a rule reaches across the module.
std::optional<SemanticError> check_semantic_syntax_after_edits(const SemanticInput& input,
                                                               std::span<const TextRange> changed,
                                                               const SemanticOptions& options);

}  // namespace velin::syntax
