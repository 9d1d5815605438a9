#include "primitives/range/statement_deletions.h"

#include <algorithm>

#include "source/blank_lines.h"
#include "source/cells.h"
#include "source/lines.h"
#include "support/check.h"

namespace velin::primitives::range {

using syntax::TextRange;

StatementDeletions::StatementDeletions(const source::SourceView& source,
                                       const suppression::Suppressions& suppressions,
                                       source::Statements statements, std::span<const size_t> indices,
                                       rules::RuleId rule)
    : source_(source), suppressions_(&suppressions), rule_(rule) {
  std::vector<size_t> sorted(indices.begin(), indices.end());
  std::sort(sorted.begin(), sorted.end());
  ranges_.reserve(sorted.size());
  for (size_t i : sorted) {
    VELIN_CHECK(i < statements.size(), "invariant: statement index lies inside its list");
    add_span(statements[i]->range);
  }
}

StatementDeletions::StatementDeletions(const source::SourceView& source,
                                       const suppression::Suppressions& suppressions,
                                       std::span<const TextRange> spans, rules::RuleId rule)
    : source_(source), suppressions_(&suppressions), rule_(rule) {
  ranges_.reserve(spans.size());
  for (const TextRange& span : spans) {
    VELIN_CHECK(ranges_.empty() || ranges_.back().start <= span.start,
                "invariant: deleted spans come sorted");
    add_span(span);
  }
}

void StatementDeletions::add_span(TextRange span) {
  TextRange lines = source::cell_full_lines_range(source_.text, source_.cells, span.start, span.end);
  // Two deleted statements on one line share their lines: the later one starts where the
  // earlier one's deletion ends, so the deletions never overlap.
  if (!ranges_.empty() && lines.start < ranges_.back().end) {
    lines = TextRange(ranges_.back().end, std::max(lines.end, ranges_.back().end));
  }
  ranges_.push_back(lines);
}

void StatementDeletions::plan_next_run() {
  run_.clear();
  next_edit_ = 0;
  if (next_range_ >= ranges_.size()) return;
  const std::string_view text = source_.text;
  const size_t first = next_range_;
  size_t last = first;
  while (last + 1 < ranges_.size()) {
    std::optional<TextRange> gap = source::leading_blank_lines(source_, ranges_[last + 1].start);
    if (!gap || gap->start != ranges_[last].end) break;
    ++last;
  }
  next_range_ = last + 1;

  const TextRange f = ranges_[first];
  const TextRange l = ranges_[last];
  const std::optional<TextRange> leading = source::leading_blank_lines(source_, f.start);
  const std::optional<TextRange> trailing = source::trailing_blank_lines(source_, l.start, l.end);

  uint32_t a = f.start;
  uint32_t b = l.end;
  bool took_leading = false;
  if (!leading) {
    if (trailing) b = trailing->end;
  } else if (trailing &&
             source::count_line_breaks(text, *trailing) < source::count_line_breaks(text, *leading)) {
    b = trailing->end;
  } else {
    a = leading->start;
    took_leading = true;
  }
  if (took_leading) {
    const bool ends_with_break = !l.is_empty() && (text[l.end - 1] == '\n' || text[l.end - 1] == '\r');
    if (!ends_with_break) {
      // The run ends at the end of the text or of a cell: take the line break before it instead.
      const uint32_t before = source::line_end(text, source::blank_run_start(source_, a));
      if (before < a && !suppression::is_suppressed(*suppressions_, before, a, rule_)) a = before;
    }
  }

  uint32_t start = a;
  for (size_t i = first; i <= last; ++i) {
    const uint32_t end = i == last ? b : ranges_[i].end;
    run_.push_back(edit::Edit::deletion(TextRange(start, end)));
    start = end;
  }
}

std::optional<edit::Edit> next_deletion_edit(StatementDeletions& deletions) {
  if (deletions.next_edit_ >= deletions.run_.size()) {
    deletions.plan_next_run();
    if (deletions.run_.empty()) return std::nullopt;
  }
  return std::move(deletions.run_[deletions.next_edit_++]);
}

}  // namespace velin::primitives::range
