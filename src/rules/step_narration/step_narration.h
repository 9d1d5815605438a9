// step-narration: an own-line comment that narrates a numbered step is a sign that the code
// below it wants to be a named function. Only comment text is read; the finding's message is
// the rule's description, and no fix is offered.
//
//   # Step 1: Load the data      <- reported
//   # 2. write the output        <- reported
//   x = 1  # Step 1: load        <- trailing: not reported
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rule_base/rule.h"
#include "syntax/text_range.h"

namespace velin::rules::step_narration {

/// Walks a source's comment ranges and yields, one call at a time, the next own-line comment
/// that reads "Step N: text" / "step N. text" (form A) or "N. text" (form B) after its "#".
class StepCommentScan {
 public:
  StepCommentScan(std::string_view text, std::span<const syntax::TextRange> comments)
      : text_(text), comments_(comments) {}

  /// The range of the next matching comment, or none once the list is spent.
  std::optional<syntax::TextRange> next_step_comment();

 private:
  std::string_view text_;
  std::span<const syntax::TextRange> comments_;
  size_t next_ = 0;
};

/// True when `body` (a comment's text after its "#") reads as a numbered step.
bool narrates_step(std::string_view body);

class StepNarration final : public RuleBase<StepNarration, RuleId::kStepNarration> {
 public:
  using RuleBase::RuleBase;

  /// One finding per matching own-line comment, in source order, over the whole comment.
  std::vector<diagnostics::Diagnostic> lint(const source::SourceContext& source) const override;
};

}  // namespace velin::rules::step_narration
