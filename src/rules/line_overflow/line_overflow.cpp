#include "rules/line_overflow/line_overflow.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "primitives/comments/comments.h"
#include "rules/line_overflow/split.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/line_queries.h"
#include "source/suppression/directives.h"
#include "syntax/pragma.h"
#include "syntax/token.h"

namespace velin::rules::line_overflow {
namespace {

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\f'; }

/// The display width of `text` without its trailing white space. Never more than its byte length.
Count trimmed_width(std::string_view text) {
  return source::display_width(source::trim_unicode_whitespace_end(text));
}

/// True when the comment segment `segment` ("#" to its end, trailing blanks removed) is set aside
/// when measuring: a tool pragma, a suppression directive or a keep directive.
bool peelable_segment(std::string_view segment) {
  if (syntax::is_pragma_comment(segment)) return true;
  const suppression::SuppressionDirectives d = suppression::parse_suppression_comment(segment);
  if (d.on_off || d.skip || d.ignore) return true;
  return primitives::comments::has_keep_directive(segment);
}

/// The line's trailing comment: the comment on [start, end) that something other than blanks
/// precedes on the line; none for an own-line comment or a line without one.
std::optional<TextRange> trailing_comment(const source::SourceContext& ctx, uint32_t start, uint32_t end) {
  const std::span<const TextRange> comments = ctx.comment_ranges();
  auto it = std::lower_bound(comments.begin(), comments.end(), start,
                             [](const TextRange& r, uint32_t offset) { return r.start < offset; });
  if (it == comments.end() || it->start >= end) return std::nullopt;
  const std::string_view before = ctx.text().substr(start, it->start - start);
  if (std::all_of(before.begin(), before.end(), is_blank_byte)) return std::nullopt;
  return *it;
}

/// The start of the leftmost pragma, suppression or keep segment peeled off the right of
/// `comment`, or none when its last segment is none of these.
std::optional<uint32_t> peeled_comment_start(std::string_view text, TextRange comment) {
  const std::string_view body = comment.slice(text);
  size_t bound = body.size();
  std::optional<uint32_t> leftmost;
  while (bound > 0) {
    const size_t hash = body.rfind('#', bound - 1);
    if (hash == std::string_view::npos) break;
    const std::string_view segment = source::trim_unicode_whitespace_end(body.substr(hash, bound - hash));
    if (!peelable_segment(segment)) break;
    leftmost = comment.start + static_cast<uint32_t>(hash);
    bound = hash;
  }
  return leftmost;
}

/// The budget of the last budget point at or before `start` that carries one, else `code`.
Count point_budget(std::span<const BudgetPoint> points, uint32_t start, Count code) {
  auto point = std::upper_bound(points.begin(), points.end(), start,
                                [](uint32_t offset, const BudgetPoint& p) { return offset < p.offset; });
  if (point != points.begin() && std::prev(point)->budget) return *std::prev(point)->budget;
  return code;
}

/// The line's budget: the import budget on a line overlapping an import statement, else the
/// budget of the last budget point at or before the line, else the code budget.
Count line_budget(const ReshapeTable& table, const LineOverflowSettings& settings, uint32_t start,
                  uint32_t end) {
  const std::vector<TextRange>& imports = table.import_ranges;
  auto imp = std::upper_bound(imports.begin(), imports.end(), end,
                              [](uint32_t offset, const TextRange& r) { return offset < r.start; });
  if (imp != imports.begin() && std::prev(imp)->end >= start) return settings.import_line_length;
  return point_budget(table.budget_points, start, settings.code_line_length);
}

/// True when a legal range touches [start, end].
bool legally_reshaped(const ReshapeTable& table, uint32_t start, uint32_t end) {
  auto it = std::upper_bound(table.legal.begin(), table.legal.end(), end,
                             [](uint32_t offset, const TextRange& r) { return offset < r.start; });
  if (it == table.legal.begin()) return false;
  return table.legal_reach[static_cast<size_t>(it - table.legal.begin()) - 1] >= start;
}

OverflowReason line_reason(const ReshapeTable& table, uint32_t start, uint32_t end) {
  for (const BlockedReshape& b : table.blocked) {
    if (std::max(b.range.start, start) <= std::min(b.range.end, end)) return b.reason;
  }
  return OverflowReason::no_legal_reshape();
}

/// The first split candidate, in scan order, that lies on [start, end), starts within the budget
/// and ends past it.
const syntax::ExprStringLiteral* crossing_literal(const ReshapeTable& table, std::string_view text,
                                                  uint32_t start, uint32_t end, Count budget) {
  const std::vector<uint32_t>& order = table.split_by_start;
  auto it = std::lower_bound(order.begin(), order.end(), start, [&](uint32_t i, uint32_t offset) {
    return table.split_candidates[i]->range.start < offset;
  });
  const syntax::ExprStringLiteral* best = nullptr;
  uint32_t best_index = 0;
  for (; it != order.end() && table.split_candidates[*it]->range.start < end; ++it) {
    const syntax::ExprStringLiteral* l = table.split_candidates[*it];
    if (l->range.end > end) continue;
    if (best != nullptr && *it > best_index) continue;
    if (source::display_width(text.substr(start, l->range.start - start)) > budget) continue;
    if (source::display_width(text.substr(start, l->range.end - start)) <= budget) continue;
    best = l;
    best_index = *it;
  }
  return best;
}

/// True when `offset` lies strictly inside a token of `tokens` (sorted by start): past its first
/// byte and before its end, as a line of a string that spans lines does.
bool starts_inside_token(std::span<const syntax::Token> tokens, uint32_t offset) {
  auto after = std::lower_bound(tokens.begin(), tokens.end(), offset,
                                [](const syntax::Token& t, uint32_t at) { return t.range.start < at; });
  return after != tokens.begin() && std::prev(after)->range.end > offset;
}

/// The index of the first line at or after `i` (a valid index of `line_starts`) whose next
/// line's start leaves room for more than `above` bytes of content, or the index of the last
/// line. A small loop of its own: most lines are shorter, and only their starts are read.
[[gnu::noinline]] size_t next_line_maybe_longer(std::span<const uint32_t> line_starts, size_t i,
                                                Count above) {
  const size_t last = line_starts.size() - 1;
  uint32_t start = line_starts[i];
  for (; i < last; ++i) {
    const uint32_t next = line_starts[i + 1];
    // The break takes one byte, or two for "\r\n".
    if (next - start - 1 > above) return i;
    start = next;
  }
  return i;
}

/// Calls `each(start, content_end)` for every line of `text` whose content (without its break)
/// is longer than `above` bytes, in order; `line_starts` are the text's line starts (its line
/// index). A final line without a break counts when it is not empty. Most lines are shorter:
/// their length is told by the next line's start, and their bytes are not read.
template <class Each>
void for_each_line_longer_than(std::string_view text, std::span<const uint32_t> line_starts, Count above,
                               Each each) {
  if (line_starts.empty()) return;
  const auto size = static_cast<uint32_t>(text.size());
  const size_t last = line_starts.size() - 1;
  for (size_t i = next_line_maybe_longer(line_starts, 0, above);;
       i = next_line_maybe_longer(line_starts, i + 1, above)) {
    const uint32_t start = line_starts[i];
    if (i == last) {
      if (size - start > above) each(start, size);
      return;
    }
    uint32_t end = line_starts[i + 1] - 1;
    if (text[end] == '\n' && end > start && text[end - 1] == '\r') --end;
    if (end - start > above) each(start, end);
  }
}

}  // namespace

Count overflow_floor(const LineOverflowSettings& settings, std::span<const BudgetPoint> points) {
  Count floor = std::min(settings.code_line_length, settings.import_line_length);
  for (const BudgetPoint& p : points) {
    if (p.budget) floor = std::min(floor, *p.budget);
  }
  return floor;
}

std::optional<diagnostics::Diagnostic> line_overflow_reason(Count floor, const ReshapeTable& table,
                                                            const LineOverflowSettings& settings,
                                                            std::string_view content, uint32_t start) {
  if (content.size() <= floor) return std::nullopt;  // a column takes at least one byte
  const Count width = trimmed_width(content);
  if (width <= floor) return std::nullopt;
  const auto end = static_cast<uint32_t>(start + content.size());
  const Count budget = line_budget(table, settings, start, end);
  if (width <= budget) return std::nullopt;

  const source::SourceContext& ctx = table.context;
  const std::string_view text = ctx.text();
  if (std::optional<TextRange> comment = trailing_comment(ctx, start, end)) {
    if (std::optional<uint32_t> peeled = peeled_comment_start(text, *comment)) {
      if (trimmed_width(text.substr(start, *peeled - start)) <= budget) return std::nullopt;
    }
  }

  std::optional<OverflowReason> reason;
  if (source::code_width_before_comment(ctx, start, end) <= budget) {
    reason = OverflowReason::trailing_comment_only();
  } else if (legally_reshaped(table, start, end)) {
    return std::nullopt;
  } else {
    reason = line_reason(table, start, end);
  }

  const std::string head =
      "Line is " + std::to_string(width) + " columns, over the " + std::to_string(budget) + "-column budget";
  diagnostics::Diagnostic finding{.message = head + ", " + reason_text(*reason),
                                  .fix = std::nullopt,
                                  .rule = RuleId::kLineOverflow,
                                  .range = TextRange(start, end),
                                  .severity = diagnostics::Severity::kLint};
  const syntax::ExprStringLiteral* literal = crossing_literal(table, text, start, end, budget);
  if (literal == nullptr) return finding;
  LiteralSplit split = split_literal(ctx, *literal, budget);
  switch (split.kind) {
    case LiteralSplit::kOneGroup: break;
    case LiteralSplit::kOneGroupOfWords: finding.message = head; break;
    case LiteralSplit::kSplit:
      if (!settings.suggest_string_splits) {
        finding.message = head;
        break;
      }
      finding.message = head + ", with a legal reshape at the string literal";
      finding.fix = diagnostics::DiagnosticFix{.edits = {std::move(split.edit)},
                                               .applicability = diagnostics::Applicability::kDisplayOnly,
                                               .isolation = diagnostics::FixIsolation::non_overlapping()};
      break;
  }
  return finding;
}

std::vector<diagnostics::Diagnostic> LineOverflow::lint(const source::SourceContext& source) const {
  const LineOverflowSettings& s = settings();
  const std::string_view text = source.text();
  std::vector<diagnostics::Diagnostic> findings;

  // Every shortcut below is exact: a line is dropped only when no budget it could have is below
  // its width. No budget point carries less than the docstring budgets, so most files stop at
  // the first scan, and most of the rest once their lines meet the budget points.
  struct LongLine {
    TextRange range;
    Count width = 0;
  };
  std::vector<LongLine> lines;
  const std::span<const uint32_t> line_starts = source.line_index().line_starts();
  auto collect = [&](Count above) {
    lines.clear();
    // A column takes at least one byte: a line of `above` bytes or fewer fits.
    for_each_line_longer_than(text, line_starts, above, [&](uint32_t start, uint32_t end) {
      const Count width = trimmed_width(text.substr(start, end - start));
      if (width > above) lines.push_back(LongLine{TextRange(start, end), width});
    });
  };
  const Count lowest = std::min({s.code_line_length, s.import_line_length,
                                 s.wrap_docstrings.description_width, s.wrap_docstrings.section_width});
  collect(lowest);
  if (lines.empty()) return findings;

  // Only the lines of a docstring's body carry budget points, and a docstring is one string
  // token: a line that starts inside no token takes the code budget. When every long line does
  // and none is past the code and import budgets, no line is judged, and the "rewraps" analysis
  // the points come from is not built.
  const Count plain = std::min(s.code_line_length, s.import_line_length);
  const std::span<const syntax::Token> tokens = source.tokens();
  if (std::none_of(lines.begin(), lines.end(), [&](const LongLine& line) {
        return line.width > plain || starts_inside_token(tokens, line.range.start);
      })) {
    return findings;
  }

  std::vector<BudgetPoint> points;
  std::vector<Edit> wraps;
  read_rewraps(s.wrap_docstrings, source, points, wraps);
  const Count floor = overflow_floor(s, points);
  if (floor < lowest) collect(floor);
  std::vector<TextRange> judged;
  for (const LongLine& line : lines) {
    // The smallest budget the line can take: the import budget, or its budget point's.
    const Count least =
        std::min(s.import_line_length, point_budget(points, line.range.start, s.code_line_length));
    if (line.width > least) judged.push_back(line.range);
  }
  if (judged.empty()) return findings;

  const ReshapeTable table = build_reshape_table(s, source, judged, std::move(points), wraps);
  for (const TextRange& line : judged) {
    if (std::optional<diagnostics::Diagnostic> finding =
            line_overflow_reason(floor, table, s, line.slice(text), line.start)) {
      findings.push_back(std::move(*finding));
    }
  }
  return findings;
}

}  // namespace velin::rules::line_overflow
