// The `=` anchors of assignments, keyword arguments and parameter defaults, and the groupings of
// keyword arguments and parameter defaults that align-equals and the width-aware layout share.
//
//   total //= 2     code "total" counted as 7 columns, so the operator's final `=`
//   n = 1           stands in the column of the plain `=`
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/aligner/members.h"
#include "rule_registry/registry.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::equal_targets {

using aligner::AlignMember;
using aligner::Group;
using aligner::Stranding;
using syntax::TextRange;

/// The member of the first plain `=` (not `==`, not an augmented operator) among the tokens
/// within [from, to), whose code is the span [start, end): its indent width counts everything in
/// front of `start` on the `=` line. Nothing when there is no such `=`, or a line break lies
/// between `start` and it. No tail (callers add it).
///
///   f(                    over the name `key`: indent 4, code "key" (3), empty gap
///       key=value,
std::optional<AlignMember> equals_target(const source::SourceContext& ctx, uint32_t start, uint32_t end,
                                         uint32_t from, uint32_t to, const Stranding& stranding);

/// For a type alias, an assignment or an annotated assignment with a value: `equals_target` over
/// [line_pos, lhs_end) for the `=` before the (parenthesized) value, with the tail from the `=`
/// to the value. Nothing for any other statement and for an annotated assignment without value.
std::optional<AlignMember> value_equals_member(const source::SourceContext& ctx,
                                               const syntax::Stmt& statement, uint32_t line_pos,
                                               uint32_t lhs_end, const Stranding& stranding);

/// The `=` member of a type alias, a single-target assignment, an annotated assignment with a
/// value, or an augmented assignment (whose operator is the anchor, its leading characters
/// counted into the code); nothing for every other statement and for `a = b = 1`.
std::optional<AlignMember> equals_member(const source::SourceContext& ctx, const syntax::Stmt& statement,
                                         const Stranding& stranding);

/// The groups of keyword arguments of a call's argument list: none when the list holds no line
/// break; a keyword on a line where two arguments start, a positional argument and `**` have no
/// member; a keyword on a suppressed line is skipped; a keyword spanning lines ends its group.
std::vector<Group> group_rows(const source::SourceContext& ctx, rules::RuleId rule,
                              const syntax::Arguments& arguments, const Stranding& stranding);

/// The groups of the `=` of annotated parameters with defaults (`x: int = 1`); any other
/// parameter ends the group, as does one spanning lines; members on suppressed lines are removed.
std::vector<Group> group_equal_targets(const source::SourceContext& ctx, rules::RuleId rule,
                                       const syntax::Parameters& params, const Stranding& stranding);

}  // namespace velin::primitives::equal_targets

namespace velin::primitives::equal_targets {

/// Which writer takes a run of `=` members.
enum class RunWriter : uint8_t {
  kAlignRun,         // statement runs and keyword-argument groups: normalized even when alone
  kFlushAlignedRun,  // parameter-default groups: touched only when they align
};

/// One finished run of `=` members and the writer that takes it.
struct EqualsRun {
  Group members;
  RunWriter writer = RunWriter::kAlignRun;
};

/// The runs of align-equals over `body` and everything nested in it, in the order they must be
/// written (each write changes the keys later runs see): per statement list, first its statement
/// runs of `equals_member`, then statement by statement the parameter-default groups of a
/// function definition followed by everything inside the statement; the keyword-argument groups
/// of every call at any depth, a call's before those of the calls in its arguments. Lambda
/// defaults are never grouped, and nothing inside an f-string or t-string is collected (a
/// `{x=}` field prints its own text).
std::vector<EqualsRun> collect_equals_members(const source::SourceContext& ctx, rules::RuleId rule,
                                              const syntax::List<syntax::Stmt*>& body,
                                              const Stranding& stranding);

}  // namespace velin::primitives::equal_targets
