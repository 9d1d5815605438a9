// A rule written on the rule base for the tests of the factory seam and the case runner: it
// puts one blank after a comment's '#' marks. It answers for normalize-comment-spacing's row,
// but only the test factory below ever builds it.
#pragma once

#include <string_view>
#include <vector>

#include "rule_base/rule.h"
#include "source/source_context.h"

namespace velin::rules::toy {

class ToyCommentSpacing final : public RuleBase<ToyCommentSpacing, RuleId::kNormalizeCommentSpacing> {
 public:
  using RuleBase::RuleBase;

  ///   x = 1  #note   ->   x = 1  # note
  std::vector<diagnostics::Fix> rewrite(const source::SourceContext& source) const override {
    std::vector<diagnostics::Fix> fixes;
    for (syntax::TextRange comment : source.comment_ranges()) {
      std::string_view text = source.text().substr(comment.start, comment.end - comment.start);
      size_t marks = text.find_first_not_of('#');
      if (marks == std::string_view::npos || text[marks] == ' ' || text[marks] == '!') continue;
      fixes.push_back(diagnostics::Fix{{diagnostics::Edit::insertion(comment.start + uint32_t(marks), " ")}});
    }
    return fixes;
  }
};

/// The program's rule maker with the toy in its row.
std::unique_ptr<const Rule> make_toy_rule(RuleId id, const config::Config& working);

/// The program's factory (its forecasters too) with the toy in its row.
RuleFactory toy_factory();

}  // namespace velin::rules::toy
