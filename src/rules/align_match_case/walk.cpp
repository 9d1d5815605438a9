/*
 * Turns `match` clauses with a short one-line body into table rows. The walk visits each suite,
 * gathers consecutive fitting clauses of a `match` into a run, and closes the run at a clause that
 * cannot join. A closed run is planned as a whole; a row that passes the line budget at its
 * planned column is taken out and its body moved to its own line, and the rows on either side are
 * planned again. Edits collect in one walker, while the reserved shifts and stranded padding are
 * computed on first use and kept.
 */
#include "rules/align_match_case/walk.h"

#include <algorithm>
#include <limits>
#include <string>

#include "primitives/comments/comment_spacing.h"
#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/grouping.h"
#include "rule_primitives/colon_targets/colon_targets.h"
#include "rule_primitives/future_layout/future_layout.h"
#include "rule_primitives/reserve/reservations.h"
#include "source/edit/edit.h"
#include "source/line_queries.h"
#include "source/lines.h"

namespace velin::rules::align_match_case {
namespace {

namespace aligner = primitives::aligner;
using primitives::edit::Edit;
using syntax::TextRange;

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // An addition overflows only when both operands have the same sign, so the sign of `b` alone
  // tells which limit was passed.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  // Here the direction is reversed: subtracting a negative number is what can pass the upper
  // limit.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool is_compound(const syntax::Stmt& s) {
  switch (s.kind) {
    case syntax::StmtKind::kFunctionDef:
    case syntax::StmtKind::kClassDef:
    case syntax::StmtKind::kFor:
    case syntax::StmtKind::kWhile:
    case syntax::StmtKind::kIf:
    case syntax::StmtKind::kWith:
    case syntax::StmtKind::kMatch:
    case syntax::StmtKind::kTry: return true;
    default: return false;
  }
}

// True when the row (planned at `column`) with its body, the colon and one space runs past
// `budget`.
bool overflows(size_t column, int64_t body_width, size_t budget) {
  // The casts are clamped so a huge size_t cannot turn negative. A column of 10 and a body of 12
  // give a row of 24, which fits a budget of 24 and overflows one of 23.
  int64_t row = saturating_add(
      saturating_add(static_cast<int64_t>(std::min<size_t>(column, INT64_MAX)), body_width), 2);
  return row > static_cast<int64_t>(std::min<size_t>(budget, INT64_MAX));
}

}  // namespace

// The walker stores the address of `ctx`, so the context must outlive this object.
MatchCaseWalk::MatchCaseWalk(const source::SourceContext& ctx, const AlignMatchCaseSettings& settings)
    : ctx_(ctx), settings_(settings) {
  walker_.settings = settings.settings;
  walker_.rule = RuleId::kAlignMatchCase;
  walker_.context = &ctx;
}

// A `match` is aligned before its nested suites are visited, so its edits are recorded ahead of
// those of any `match` inside its clauses.
void MatchCaseWalk::visit_body(const syntax::List<syntax::Stmt*>& body) {
  for (const syntax::Stmt* statement : body) {
    if (statement->kind == syntax::StmtKind::kMatch) align_clauses(statement->as<syntax::StmtMatch>());
    syntax::for_each_suite(*statement, [&](const syntax::List<syntax::Stmt*>& suite) { visit_body(suite); });
  }
}

int64_t MatchCaseWalk::reserved_shift_at(uint32_t line_start) {
  if (!reserved_) reserved_ = primitives::reserve::reserved_column_shifts(ctx_, settings_.reservations);
  // The binary search relies on the shifts being sorted by line start. One line can carry several
  // shifts, and they are summed.
  auto first = std::lower_bound(reserved_->begin(), reserved_->end(), line_start,
                                [](const RowShift& s, uint32_t at) { return s.line_start < at; });
  int64_t sum = 0;
  for (auto it = first; it != reserved_->end() && it->line_start == line_start; ++it)
    sum = saturating_add(sum, it->shift);
  return sum;
}

// Measures from the body to the end of its line, so a trailing comment counts towards the budget.
// A row of 12 with a reserved shift of 3 and a comment shift of 1 gives 14. The caller has already
// checked that the body holds no line break, so a single line is enough.
int64_t MatchCaseWalk::body_width(const AlignMember& member, uint32_t body_start, uint32_t body_end) {
  std::string_view text = ctx_.text();
  TextRange line = source::line_range(text, body_start);
  uint32_t end = source::line_end(text, body_end);
  int64_t comment_shift = 0;
  for (const TextRange& comment : source::comments_in(ctx_.comment_ranges(), line.start, line.end)) {
    if (source::is_own_line_offset(text, comment.start)) continue;
    comment_shift = primitives::comments::comment_spacing_shift(
        ctx_, settings_.settling, comment, aligner::gap_before(ctx_, comment.start), member.gap);
    break;
  }
  if (!stranded_) stranded_ = primitives::pending::carried_stranded(ctx_, settings_.stranding);
  // The row after the padding strip-stranded-padding removes, before any aligner pads it.
  const uint64_t row = primitives::future_layout::FutureLayout::before_alignment(ctx_, (**stranded_).edits)
                           .row_width(body_start, end);
  return saturating_sub(
      saturating_add(static_cast<int64_t>(std::min<uint64_t>(row, INT64_MAX)), reserved_shift_at(line.start)),
      comment_shift);
}

void MatchCaseWalk::align_clauses(const syntax::StmtMatch& match) {
  std::string_view text = ctx_.text();
  std::vector<CaseRow> rows;
  auto flush = [&] {
    flush_match_run(rows);
    rows.clear();
  };
  for (const syntax::MatchCase& clause : match.cases) {
    // A suppressed clause is skipped without closing the run, so the clauses before and after it
    // can still share a column.
    if (aligner::line_suppressed(ctx_, clause.range.start, walker_.rule)) continue;
    std::optional<AlignMember> member =
        primitives::colon_targets::colon_target_member(ctx_, clause, settings_.stranding);
    if (!member) {
      flush();
      continue;
    }
    const syntax::Stmt& body = *clause.body[0];
    // The gap ends where the colon starts, so one more byte is the position just after the colon.
    uint32_t colon_end = member->gap.end + 1;
    // A comment between the colon and the body rules the clause out, because joining the two
    // replaces all the text between them.
    bool eligible = clause.body.size() == 1 && !is_compound(body) &&
                    !aligner::holds_line_break(body.range.slice(text)) &&
                    !source::any_range_overlaps(ctx_.comment_ranges(), colon_end, body.range.start);
    if (!eligible) {
      flush();
      // Without a body range only the padding before the colon is removed; the body stays where it
      // is.
      break_case_row(*member, std::nullopt);
      continue;
    }
    CaseRow row{.body_width = body_width(*member, body.range.start, body.range.end),
                .colon_end = colon_end,
                .body_start = body.range.start,
                .member = *member};
    // The colon's column without any alignment padding. A row that is too long even here is broken
    // at once and never enters a run.
    size_t alone = member->indent_width + member->compact_width;
    if (overflows(alone, row.body_width, settings_.code_line_length)) {
      flush();
      break_case_row(*member, std::pair(colon_end, row.body_start));
      continue;
    }
    rows.push_back(row);
  }
  // The last run has no following clause to close it.
  flush();
}

std::optional<size_t> MatchCaseWalk::match_rows_overflow(std::span<const CaseRow> rows) const {
  std::vector<AlignMember> members;
  members.reserve(rows.size());
  for (const CaseRow& row : rows) members.push_back(row.member);
  // Plans with the walker's own settings, the ones pad_to_column gets later, and reports the first
  // row that passes the budget at its planned column.
  std::vector<size_t> columns = aligner::plan_group_columns(ctx_, members, walker_.settings, {}, {},
                                                            aligner::is_alignable_run(members));
  for (size_t i = 0; i < rows.size() && i < columns.size(); ++i) {
    if (overflows(columns[i], rows[i].body_width, settings_.code_line_length)) return i;
  }
  return std::nullopt;
}

void MatchCaseWalk::flush_match_run(std::span<const CaseRow> rows) {
  // With five rows and an overflow at index 2, rows 0 and 1 are flushed as a run of their own, row
  // 2 is broken, and the loop plans rows 3 and 4 again. Each part must be planned afresh because
  // its column may change without the removed row. Both parts are shorter than the input, so the
  // recursion and the loop end.
  while (std::optional<size_t> i = match_rows_overflow(rows)) {
    flush_match_run(rows.first(*i));
    break_case_row(rows[*i].member, std::pair(rows[*i].colon_end, rows[*i].body_start));
    rows = rows.subspan(*i + 1);
  }
  if (rows.empty()) return;
  std::vector<AlignMember> members;
  members.reserve(rows.size());
  for (const CaseRow& row : rows) members.push_back(row.member);
  std::vector<Edit> edits = aligner::pad_to_column(ctx_, members, walker_.settings, walker_.shifts());
  std::string_view text = ctx_.text();
  for (const CaseRow& row : rows) {
    TextRange between(row.colon_end, row.body_start);
    // Replaces a line break with its indentation, or any other spacing, by one space; a body
    // already one space away gets no edit.
    if (between.slice(text) != " ") edits.push_back(Edit::replacement(between, " "));
  }
  aligner::record_run_edits(walker_, std::move(edits));
}

void MatchCaseWalk::break_case_row(const AlignMember& member,
                                   std::optional<std::pair<uint32_t, uint32_t>> body) {
  std::vector<Edit> edits;
  if (!member.gap.is_empty()) edits.push_back(Edit::deletion(member.gap));
  std::string_view text = ctx_.text();
  if (body) {
    TextRange between(body->first, body->second);
    uint32_t line = source::line_start(text, member.line_start);
    std::string_view lead = text.substr(line, source::line_indent_chars(text, line));
    // One level deeper in the clause line's own style: a tab after tab indentation, else four
    // spaces. A form feed in the indentation leaves the body where it stands.
    bool plain = lead.find('\f') == std::string_view::npos;
    // A line break between colon and body means the body already has its own line, so nothing is
    // moved.
    if (plain && !aligner::holds_line_break(between.slice(text))) {
      std::string moved(source::line_break_text(ctx_.line_ending()));
      moved += lead;
      moved += lead.find('\t') != std::string_view::npos ? "\t" : "    ";
      edits.push_back(Edit::replacement(between, std::move(moved)));
    }
  }
  // Removing the padding and moving the body are recorded together, so they land in one fix.
  aligner::record_run_edits(walker_, std::move(edits));
}

}  // namespace velin::rules::align_match_case
