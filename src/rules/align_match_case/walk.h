// The walk of align-match-case over one file: every `match`, nested ones included, cut into runs
// of clauses whose bodies can join their clause's line, each run written as one table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rule_base/rule_settings.h"
#include "rule_primitives/aligner/members.h"
#include "rule_primitives/aligner/walker.h"
#include "rule_primitives/pending/pending_edits.h"
#include "source/source_context.h"
#include "syntax/ast.h"

namespace velin::rules::align_match_case {

using primitives::aligner::AlignMember;
using primitives::aligner::AlignWalker;
using primitives::aligner::RowShift;

/// One clause that may join a table.
struct CaseRow {
  int64_t body_width = 0;  // the display width the body will take on its row
  uint32_t colon_end = 0;  // right after the clause's colon
  uint32_t body_start = 0;  // the start of the body's statement
  AlignMember member;      // the clause's colon
};

/// The state of one pass over a file.
class MatchCaseWalk {
 public:
  MatchCaseWalk(const source::SourceContext& ctx, const AlignMatchCaseSettings& settings);

  /// Visits `body` and every body nested in it, running the clause procedure on each `match`.
  void visit_body(const syntax::List<syntax::Stmt*>& body);

  /// The clause procedure over the clauses of one `match`.
  void align_clauses(const syntax::StmtMatch& match);

  /// The first row of `rows` whose planned row runs past the line budget, if any.
  std::optional<size_t> match_rows_overflow(std::span<const CaseRow> rows) const;

  /// Writes a run: the rows before an overflowing row re-planned on their own, that row broken
  /// out, the rest continued; a run without overflow padded to its column, each body joined to
  /// its clause's line after one space, all as one fix.
  void flush_match_run(std::span<const CaseRow> rows);

  /// Writes one clause alone as one fix: its colon's padding removed and, when `body` (colon
  /// end, body start) is given and the body shares the clause's line, the body moved to a line of
  /// its own, one indentation level deeper than the clause in the clause line's own style.
  void break_case_row(const AlignMember& member, std::optional<std::pair<uint32_t, uint32_t>> body);

  std::vector<std::vector<primitives::edit::Edit>>& fixes() { return walker_.fixes; }

 private:
  int64_t body_width(const AlignMember& member, uint32_t body_start, uint32_t body_end);
  int64_t reserved_shift_at(uint32_t line_start);

  const source::SourceContext& ctx_;
  const AlignMatchCaseSettings& settings_;
  AlignWalker walker_;
  std::optional<source::FacetRef<primitives::pending::StrandedAnalysis>> stranded_;
  std::optional<std::vector<RowShift>> reserved_;
};

}  // namespace velin::rules::align_match_case
