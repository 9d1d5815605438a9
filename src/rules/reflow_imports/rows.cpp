/*
 * Turns the names of a `from` import into rows of half-open index ranges over a member list, so
 * the list's content and order must be settled before packing. For a single statement,
 * split_from_import rejects unsuitable imports, drops repeated texts, sorts if asked, then lets
 * pack_import_rows reuse rows found in the state or pack afresh. For a run of seats,
 * forecast_layout_width plans columns, packs at them and plans again over the resulting rows. Both
 * paths share one greedy packer. Members are views into the source text, which must outlive them.
 */
#include "rules/reflow_imports/rows.h"

#include <algorithm>
#include <unordered_set>

#include "primitives/imports/fences/fences.h"
#include "rule_primitives/aligner/emit.h"
#include "rule_primitives/aligner/grouping.h"
#include "source/display_width.h"
#include "source/line_queries.h"
#include "source/lines.h"

namespace velin::rules::reflow_imports {

using primitives::aligner::AlignMember;
using syntax::TextRange;

namespace {

std::string_view slice_of(std::string_view text, TextRange range) {
  return text.substr(range.start, range.end - range.start);
}

// The width a seat's line has before its first member: indentation, code, gap and "import ".
size_t seat_prefix_width(std::string_view text, const AlignMember& member) {
  return member.indent_width + member.code_width + source::display_width(slice_of(text, member.gap)) + 7;
}

// Greedy packing of `widths` into rows [first, end): a row opens at `opening` columns with its
// first member and closes before a member that would take it past `budget`.
template <class Emit>
void pack_greedily(std::span<const size_t> widths, size_t opening, size_t budget, Emit&& emit) {
  // With opening 14, four widths of 1 and budget 22, the width goes 15, 18, 21; the fourth would
  // make 24, so rows [0, 3) and [3, 4) come out. The 2 is the ", " between members.
  size_t first = 0;
  size_t width = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    // True just for the very first member, which is taken without a budget check; a member wider
    // than the budget therefore still gets a row instead of being lost.
    if (i == first) {
      width = opening + widths[i];
      continue;
    }
    if (width + 2 + widths[i] > budget) {
      emit(first, i);
      first = i;
      width = opening + widths[i];
      continue;
    }
    width += 2 + widths[i];
  }
  // Closes the last open row, which no later member closes. With no widths nothing is emitted.
  if (first < widths.size()) emit(first, widths.size());
}

}  // namespace

bool starts_its_line_on_one_line(std::string_view text, TextRange range) {
  std::string_view own = slice_of(text, range);
  if (source::holds_line_break(own)) return false;
  return source::is_own_line_offset(text, range.start);
}

std::string module_head(const syntax::StmtImportFrom& statement) {
  std::string head = "from ";
  // One dot per relative level, none at level 0. `from . import x` has no module name and gives
  // "from .".
  head.append(statement.level, '.');
  if (statement.module.present()) head.append(statement.module.view());
  return head;
}

std::vector<std::string_view> collect_unique_members(const source::SourceContext& source,
                                                     const syntax::StmtImportFrom& statement) {
  std::vector<std::string_view> members;
  members.reserve(statement.names.size());
  for (const syntax::Alias& alias : statement.names) {
    std::string_view member = slice_of(source.text(), alias.range);
    // Texts are compared as written, alias clause included: `a, b, a` keeps a and b, while `a` and
    // `a as c` both stay. The first occurrence fixes the position.
    if (std::find(members.begin(), members.end(), member) == members.end()) members.push_back(member);
  }
  return members;
}

std::string_view bound_name(const syntax::Alias& alias) {
  return alias.asname.present() ? alias.asname.view() : alias.name.view();
}

bool aliases_rebind_a_name(std::string_view text, std::span<const syntax::Alias* const> aliases) {
  for (size_t i = 0; i < aliases.size(); ++i) {
    for (size_t j = i + 1; j < aliases.size(); ++j) {
      if (bound_name(*aliases[i]) != bound_name(*aliases[j])) continue;
      // The same text twice is harmless, since both bind the same thing; `x as y, y` is not,
      // because the last one decides what y means.
      if (slice_of(text, aliases[i]->range) != slice_of(text, aliases[j]->range)) return true;
    }
  }
  return false;
}

void sort_members(std::vector<std::string_view>& members) {
  // Views compare byte by byte, so "B" comes before "a". A list already in order is left
  // untouched.
  if (!std::is_sorted(members.begin(), members.end())) std::stable_sort(members.begin(), members.end());
}

bool sorts_names_of(const ReflowImportsSettings& settings, const source::SourceContext& source,
                    const syntax::Stmt& statement) {
  if (!settings.sorts) return false;
  return !primitives::imports::import_names_kept(source, primitives::imports::isort_regions(source),
                                                 statement, settings.first_party);
}

std::optional<std::vector<ImportRow>> pack_import_rows(const ReflowState& state,
                                                       const syntax::StmtImportFrom& statement,
                                                       std::span<const std::string_view> members) {
  // Settled rows win over packing, and `members` is not consulted here: their indices fit only if
  // the caller's list has the content and order the rows were planned for. The planned padding
  // replaces the statement's own gap.
  if (auto planned = state.rows.find(statement.range.start); planned != state.rows.end()) {
    std::vector<ImportRow> rows;
    rows.reserve(planned->second.size());
    for (const PlannedRow& row : planned->second) {
      rows.push_back(ImportRow{.first = row.first, .end = row.end, .gap = std::string(row.padding, ' ')});
    }
    return rows;
  }
  const source::SourceContext& source = state.source;
  std::optional<AlignMember> anchor = primitives::aligner::import_member(
      source, statement.range.start, statement.range.start, statement.range.end, state.settings.stranding);
  if (!anchor) return std::nullopt;
  const std::string_view text = source.text();
  const std::string_view gap = slice_of(text, anchor->gap);
  // For `from m import` indented by 4 with a one-space gap this is 4 + 6 + 1 + 7 = 18, the column
  // where the first member begins.
  const size_t prefix = source::line_indent_chars(text, statement.range.start) +
                        source::display_width(module_head(statement)) + source::display_width(gap) + 7;
  std::vector<size_t> widths;
  widths.reserve(members.size());
  for (std::string_view member : members) widths.push_back(source::display_width(member));
  std::vector<ImportRow> rows;
  pack_greedily(widths, prefix, state.settings.import_line_length, [&](size_t first, size_t end) {
    rows.push_back(ImportRow{.first = first, .end = end, .gap = std::string(gap)});
  });
  return rows;
}

std::optional<SplitImport> split_from_import(const ReflowState& state,
                                             const syntax::StmtImportFrom& statement) {
  if (statement.names.size() < 2) return std::nullopt;
  if (!starts_its_line_on_one_line(state.source.text(), statement.range)) return std::nullopt;
  std::vector<const syntax::Alias*> aliases;
  aliases.reserve(statement.names.size());
  for (const syntax::Alias& alias : statement.names) aliases.push_back(&alias);
  // Must precede deduplication and sorting, both of which could change the binding that wins.
  if (aliases_rebind_a_name(state.source.text(), aliases)) return std::nullopt;
  SplitImport split{.members = collect_unique_members(state.source, statement), .rows = {}};
  // Sorting has to come before packing, because the rows refer to members by position in this
  // list.
  if (split.members.size() >= 2 && sorts_names_of(state.settings, state.source, statement))
    sort_members(split.members);
  std::optional<std::vector<ImportRow>> rows = pack_import_rows(state, statement, split.members);
  // A single row means nothing to split. This also catches imports such as `a, a`, which pass the
  // count of names above but shrink to one member.
  if (!rows || rows->size() < 2) return std::nullopt;
  split.rows = std::move(*rows);
  return split;
}

std::vector<SeatRows> forecast_layout_width(size_t budget, const source::SourceContext& source,
                                            const AlignSettings& settings,
                                            std::span<const SeatRecord> seats) {
  const std::string_view text = source.text();
  // The column at every seat's narrowest layout.
  std::vector<AlignMember> members;
  std::vector<size_t> widths;
  members.reserve(seats.size());
  widths.reserve(seats.size());
  for (const SeatRecord& seat : seats) {
    members.push_back(seat.member);
    if (seat.fixed_width) {
      widths.push_back(*seat.fixed_width);
      continue;
    }
    // A seat without a fixed width must bring at least one member width; both this dereference and
    // back() below rely on it.
    const size_t widest = *std::max_element(seat.member_widths.begin(), seat.member_widths.end());
    const size_t last = seat.member_widths.back() + seat.trailing_width;
    // The narrowest layout has one member per row, with the trailing part behind the last. Widths
    // 5, 9, 3 and a trailing width of 8 give max(9, 11) = 11 plus the prefix.
    widths.push_back(std::max(widest, last) + seat_prefix_width(text, seat.member));
  }
  const std::vector<size_t> columns = primitives::aligner::plan_group_columns(
      source, members, settings, {}, widths, primitives::aligner::is_alignable_run(members));

  // Every seat packed at its column: one line per row.
  struct Line {
    size_t seat = 0;
    size_t first = 0;
    size_t end = 0;
  };
  std::vector<Line> lines;
  std::vector<AlignMember> line_members;
  std::vector<size_t> line_widths;
  for (size_t i = 0; i < seats.size(); ++i) {
    const SeatRecord& seat = seats[i];
    if (seat.fixed_width) {
      // A fixed seat takes one line with an empty member range, keeping lines, line_members and
      // line_widths parallel; the final loop indexes the planned columns by the same position.
      lines.push_back(Line{.seat = i});
      line_members.push_back(seat.member);
      line_widths.push_back(*seat.fixed_width);
      continue;
    }
    const size_t prefix = seat_prefix_width(text, seat.member);
    // Packing starts from the planned column plus "import ", not from the seat's present prefix.
    // The trailing width is not charged against the budget.
    pack_greedily(seat.member_widths, columns[i] + 7, budget, [&](size_t first, size_t end) {
      // The width uses the seat's present gap: prefix 20 with members 4, 6 and 3 gives 20 + 4 + 13
      // = 37. The trailing width joins the row that holds the last member.
      size_t width = prefix + 2 * (end - first - 1);
      for (size_t m = first; m < end; ++m) width += seat.member_widths[m];
      if (end == seat.member_widths.size()) width += seat.trailing_width;
      lines.push_back(Line{.seat = i, .first = first, .end = end});
      line_members.push_back(seat.member);
      line_widths.push_back(width);
    });
  }

  // The columns once more over the rows; the rows of one seat count as lines of their own.
  bool alignable = line_members.size() >= 2;
  // Compares seats rather than lines, since rows of one seat share a line_start and would fail the
  // test. One seat packed into two rows thus counts as alignable.
  for (size_t i = 1; i < seats.size() && alignable; ++i) {
    alignable = seats[i].member.indent_width == seats[0].member.indent_width &&
                seats[i].member.line_start != seats[i - 1].member.line_start;
  }
  const std::vector<size_t> row_columns =
      primitives::aligner::plan_group_columns(source, line_members, settings, {}, line_widths, alignable);

  std::vector<SeatRows> out;
  for (size_t j = 0; j < lines.size(); ++j) {
    const SeatRecord& seat = seats[lines[j].seat];
    // Ordinary fixed seats influenced the columns but have no rows to report, so their indices are
    // absent from the result.
    if (seat.fixed_width && !seat.spilled) continue;
    // Lines were appended seat by seat, so comparing with the last entry is enough to group them.
    if (out.empty() || out.back().seat != lines[j].seat)
      out.push_back(SeatRows{.seat = lines[j].seat, .rows = {}});
    const size_t before = seat.member.indent_width + seat.member.compact_width;
    // Column 24 with indentation 4 and compact width 12 gives 8 spaces. The fallback of 1 keeps
    // `import` apart from the module and avoids unsigned wraparound when the column is not past
    // the code.
    const size_t padding = row_columns[j] > before ? row_columns[j] - before : 1;
    // The range comes from the seat's record, as the line entry of a fixed seat holds just zeros.
    if (seat.spilled) {
      out.back().rows.push_back(
          PlannedRow{.first = seat.spilled->first, .end = seat.spilled->end, .padding = padding});
      continue;
    }
    out.back().rows.push_back(PlannedRow{.first = lines[j].first, .end = lines[j].end, .padding = padding});
  }
  return out;
}

}  // namespace velin::rules::reflow_imports
