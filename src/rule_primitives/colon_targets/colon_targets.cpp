/*
 * Finds the colon ending each case header by token search between the header's last expression and
 * the first body statement, then gathers the found members per match.
 */
#include "rule_primitives/colon_targets/colon_targets.h"

namespace velin::primitives::colon_targets {

std::optional<AlignMember> colon_target_member(const source::SourceContext& ctx,
                                               const syntax::MatchCase& clause, const Stranding& stranding) {
  if (clause.body.empty()) return std::nullopt;
  // A pattern or guard can hold colons of its own, as `case {"k": v} if v:` does, so the search
  // starts past both.
  uint32_t from = clause.guard != nullptr ? clause.guard->range.end : clause.pattern->range.end;
  return aligner::token_member(ctx, clause.pattern->range.start, from, clause.body[0]->range.start,
                               syntax::TokenKind::kColon, stranding);
}

std::vector<AlignMember> case_colon_members(const source::SourceContext& ctx,
                                            const syntax::List<syntax::MatchCase>& cases,
                                            const Stranding& stranding) {
  std::vector<AlignMember> members;
  for (const syntax::MatchCase& clause : cases) {
    if (auto member = colon_target_member(ctx, clause, stranding)) members.push_back(*member);
  }
  return members;
}

}  // namespace velin::primitives::colon_targets
