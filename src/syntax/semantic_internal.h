// Pieces of the semantic checks shared between their source files. Internal to the syntax library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/semantic.h"

namespace velin::syntax::semantic_detail {

inline constexpr std::string_view kPep701Construct =
    "quotes, backslashes, comments or line breaks in f-string replacement fields";

/// "Cannot use {construct} on Python {major}.{minor} (syntax was added in Python 3.{added})".
std::string version_error_message(std::string_view construct, const SemanticOptions& options,
                                  uint8_t added_minor);

/// The compile-time checks of one `case` pattern: captures bound twice, alternatives that bind
/// different names, irrefutable patterns that hide later ones, repeated mapping keys and class
/// pattern attributes, several starred names, and `__debug__` as a capture.
class PatternChecker {
 public:
  /// `allow_irrefutable`: the case has a guard or is the last one.
  std::optional<SemanticError> check_case(const Pattern& pattern, bool allow_irrefutable);

 private:
  void check(const Pattern& pattern, bool allow_irrefutable);
  void store(const Identifier& name, TextRange range);
  void fail(std::string message, TextRange range) {
    if (!error_) error_ = SemanticError{std::move(message), range};
  }

  std::vector<std::string_view> stores_;
  std::optional<SemanticError> error_;
};

/// The `global` and `nonlocal` rules of the interpreter's symbol table, over the whole module.
std::optional<SemanticError> check_scopes(const List<Stmt*>& body);

/// True when a `global` or `nonlocal` statement stands in `suite`, at any depth: the scope rules
/// can fail nothing else.
bool holds_declaration(const List<Stmt*>& suite);

/// A part of a module the statement checks walk on their own: a top-level statement, at module
/// level, or statements of the body of a definition (`body_only`: the body's statements
/// [first, first + count), clipped to the body), inside the scope the definition opens.
struct CheckUnit {
  const Stmt* stmt = nullptr;
  bool body_only = false;
  uint32_t first = 0;
  uint32_t count = UINT32_MAX;
};

/// The statement checks (all but the scope rules) of the module's `from __future__` placement
/// and of `units` alone, in their order; the first error, or none.
std::optional<SemanticError> check_statement_units(const SemanticInput& input, const SemanticOptions& options,
                                                   std::span<const CheckUnit> units);

}  // namespace velin::syntax::semantic_detail
