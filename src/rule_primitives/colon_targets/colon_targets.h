// The colons that end `case` clause headers, as aligner members: align-match-case and the
// stranded-padding analysis line them up within one `match`.
//
//   match command:
//       case "go":    return go()        the colons of both clauses, measured from the
//       case "stop" if ready: halt()     pattern's line; the second after its guard
#pragma once

#include <optional>
#include <vector>

#include "rule_primitives/aligner/members.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::colon_targets {

using aligner::AlignMember;
using aligner::Stranding;

/// The member of the colon that ends a `case` clause's header, searched after the guard (after
/// the pattern without one) and before the body; nothing for an empty body or when the colon is
/// not on the pattern's first line. No tail.
std::optional<AlignMember> colon_target_member(const source::SourceContext& ctx,
                                               const syntax::MatchCase& clause, const Stranding& stranding);

/// The `colon_target_member` of every clause that has one, in source order; clauses without one
/// are left out (they separate nothing).
std::vector<AlignMember> case_colon_members(const source::SourceContext& ctx,
                                            const syntax::List<syntax::MatchCase>& cases,
                                            const Stranding& stranding);

}  // namespace velin::primitives::colon_targets
