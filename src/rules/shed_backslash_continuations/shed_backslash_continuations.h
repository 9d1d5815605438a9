// shed-backslash-continuations: every backslash line continuation goes. Inside brackets the
// backslash is dropped (the line break is legal there). Outside brackets the continued lines are
// joined when the joined line fits the line budget; otherwise the expression spanning them is
// wrapped in parentheses so its line breaks stay; when no expression spans them, or the wrapped
// text would read as another tree, the lines are joined anyway.
//
//   x = 1 + \            x = 1 + 2
//       2           ->
//   if first and \       if (first and
//       second:     ->       second):     (when the joined line would not fit)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rule_base/rule.h"
#include "syntax/text_range.h"

namespace velin::rules::shed_backslash_continuations {

/// One backslash continuation between two tokens.
struct Continuation {
  std::string_view join_text;  // "" or " ": what the gap becomes when the lines are joined
  syntax::TextRange gap;       // from the end of the previous token to the start of the next
  bool in_brackets = false;
  bool operator==(const Continuation&) const = default;
};

/// The continuations of `source` in source order. A backslash alone on its row at depth 0, right
/// after a line break, is no continuation of a logical line and is not listed.
std::vector<Continuation> scan_continuations(const source::SourceContext& source);

/// The text that replaces `gap` when its line breaks stay: the backslashes and the blanks before
/// them go, blank continuation rows disappear, and every remaining line break is written in the
/// file's line ending.
std::string backslash_free_gap(const source::SourceContext& source, syntax::TextRange gap);

class ShedBackslashContinuations final
    : public RuleBase<ShedBackslashContinuations, RuleId::kShedBackslashContinuations> {
 public:
  using RuleBase::RuleBase;

  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::shed_backslash_continuations
