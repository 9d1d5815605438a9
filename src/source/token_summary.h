// Where a few kinds of token stand in a file, found in one pass over its tokens: what a rule
// reads to tell, before it walks a statement, that nothing in the statement is what it acts on.
//
// Every mark over-approximates the nodes a rule looks for: a node of that shape always has a
// token of the mark inside its range, so no token there means no such node. A token in the range
// only says the rule might act, and the rule walks as it would have.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/token.h"

namespace velin::source {

enum class TokenMark : uint8_t {
  kComparison,      // `==` `!=` `<` `<=` `>` `>=` `in` `is`: every comparison holds one
  kOpenBrace,       // `{`: every dict or set display, and f-string replacement fields
  kBracketedEqual,  // `=` inside brackets: every keyword argument and parameter default
  kLambda,          // `lambda`
  kFor,             // `for`: every comprehension holds one
  kCollectionName,  // a name spelled `dict`, `list`, `set` or `tuple`, or one not plain ASCII
  kSuperName,       // a name spelled `super`, or one not plain ASCII
  kArrow,           // `->`: every return annotation
  kNamespaceName,   // a name spelled `locals`, `globals`, `eval`, `exec`, `vars` or `dir`, or one
                    // not plain ASCII: every call that reads a namespace as a whole
  kDocName,         // a name spelled `__doc__` or `getdoc` in plain ASCII, exactly: the names by
                    // which a module reads its docstrings
  kCallDot,         // `.` whose last token before it, comments and non-logical line breaks aside,
                    // is `)`: every method chain of two called links holds one
  kModulesName,     // a name spelled `modules`, or one not plain ASCII: every read of
                    // `sys.modules[__name__]`, the module's own namespace
};
inline constexpr size_t kTokenMarkCount = 12;

class TokenSummary {
 public:
  /// The summary of `tokens`, the tokens of `text`.
  static TokenSummary build(std::string_view text, std::span<const syntax::Token> tokens);
  /// The summary of `pieces` read one after the other as one token list of `text`: the same as
  /// `build` over their concatenation, without copying it.
  static TokenSummary build(std::string_view text, std::span<const std::span<const syntax::Token>> pieces);
  /// `build` over `pieces`, which in the same pass appends to `paren_starts`, when given, what
  /// `build_paren_starts` lists for them, and to `comments`, when given, the ranges of their
  /// comments in order: a splice reads all three from its windows' tokens, one pass for three.
  static TokenSummary build(std::string_view text, std::span<const std::span<const syntax::Token>> pieces,
                            std::vector<uint32_t>* paren_starts, std::vector<syntax::TextRange>* comments);

  /// How many tokens of `mark` start in [start, end).
  size_t count(TokenMark mark, uint32_t start, uint32_t end) const;
  /// True when a token of `mark` starts in [start, end).
  bool any(TokenMark mark, uint32_t start, uint32_t end) const {
    const std::vector<uint32_t>& starts = starts_[static_cast<size_t>(mark)];
    auto first = std::lower_bound(starts.begin(), starts.end(), start);
    return first != starts.end() && *first < end;
  }
  /// Where the tokens of `mark` start, ascending.
  std::span<const uint32_t> starts(TokenMark mark) const { return starts_[static_cast<size_t>(mark)]; }
  /// True when the file holds a token of `mark`.
  bool any(TokenMark mark) const { return !starts_[static_cast<size_t>(mark)].empty(); }

  /// The summary whose marks stand at `starts` (one list per mark, each ascending): a summary
  /// carried across an edit.
  static TokenSummary of_starts(std::array<std::vector<uint32_t>, kTokenMarkCount> starts) {
    TokenSummary summary;
    summary.starts_ = std::move(starts);
    return summary;
  }

  bool operator==(const TokenSummary&) const = default;

 private:
  std::array<std::vector<uint32_t>, kTokenMarkCount> starts_;  // each sorted
};

}  // namespace velin::source
