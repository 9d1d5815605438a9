// The colon collectors: they cut a file into the runs of colons the aligner lines up or the
// padding analysis strips. A statement run is a stretch of annotated assignments on directly
// following lines of one body; the key colons of every dict display and the annotation colons of
// every parameter list form groups of their own, and (for the padding analysis only) so do the
// `case` colons of every `match`.
//
//   x: int = 1          one statement run of two: align-colons puts both colons one
//   long_name: str = ""  space after `long_name`; the padding analysis leaves them alone
//
//   y   : int           a run of one: align-colons leaves it, the padding analysis deletes
//                       the gap before its colon and makes the blank after it one space
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/aligner/members.h"
#include "rule_primitives/aligner/statement_runs.h"
#include "rule_primitives/aligner/walker.h"
#include "source/context_queries.h"
#include "source/edit/edit.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::primitives::colon_targets {

using aligner::AlignWalker;
using aligner::Group;

/// The statement-run procedure over one statement list: `member_of(const Stmt&)` gives a
/// statement's optional member; `hand_over(Group&)` takes every closed run that is not empty.
/// A statement without a member closes the open run; a member on a line suppressed for `rule`
/// is dropped and leaves the run open; any other member joins the open run when the previous
/// statement lies on one line and this one starts on the line right after its end, else it
/// starts a new run.
template <class MemberOf, class HandOver>
void cut_statement_runs(const source::SourceContext& ctx, const syntax::List<syntax::Stmt*>& body,
                        rules::RuleId rule, MemberOf&& member_of, HandOver&& hand_over);

/// Writes one run of colon anchors into the padding analysis `edits`: nothing when the run can
/// share a column (`is_alignable_run`); otherwise, per member, a deletion of its gap when code
/// stands before the colon and the gap is not empty, then, when its tail holds no line break
/// and is not exactly one space, a replacement of the tail by one space.
void strip_unaligned_run(std::vector<edit::Edit>& edits, const source::SourceContext& ctx,
                         std::span<const aligner::AlignMember> run);

/// align-colons' collector over `body`: every statement run of annotation colons, then inside
/// every statement overlapping `ranges` (sorted by start) the nested bodies, the key colons of
/// every dict display and the annotation colons of every parameter list, each group written with
/// `flush_aligned_run`; members are measured under `stranding`. `case` colons are not collected; replacement
/// fields of f-strings are not entered.
void collect_colon_members(AlignWalker& walker, const aligner::Stranding& stranding,
                           const syntax::List<syntax::Stmt*>& body,
                           std::span<const syntax::TextRange> ranges);

/// The padding analysis' collector over `body`: the same runs and groups as
/// `collect_colon_members`, plus the `case` colons of every `match` as one run (clauses on lines
/// suppressed for the stranding's rule left out), each written with `strip_unaligned_run` into
/// `edits` (unsorted).
void collect_padding_members(std::vector<edit::Edit>& edits, const source::SourceContext& ctx,
                             const aligner::Stranding& stranding, const syntax::List<syntax::Stmt*>& body,
                             std::span<const syntax::TextRange> ranges);

/// True when `range` overlaps one of `ranges` (sorted by start, not overlapping each other).
bool overlaps_any(std::span<const syntax::TextRange> ranges, syntax::TextRange range);

// ---- implementation ----

template <class MemberOf, class HandOver>
void cut_statement_runs(const source::SourceContext& ctx, const syntax::List<syntax::Stmt*>& body,
                        rules::RuleId rule, MemberOf&& member_of, HandOver&& hand_over) {
  aligner::cut_statement_runs(
      ctx, rule, body,
      [&](const syntax::Stmt& statement) -> std::optional<aligner::StatementRow> {
        std::optional<aligner::AlignMember> member = member_of(statement);
        if (!member) return std::nullopt;
        return aligner::StatementRow{std::move(*member)};
      },
      [&](Group&& run) { hand_over(run); });
}

}  // namespace velin::primitives::colon_targets
