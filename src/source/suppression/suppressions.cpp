/*
 * Builds the suppression map of a file and answers whether an edit is vetoed or a finding stays.
 * One pass over the comments opens and closes off regions, collects skip ranges and files ignores
 * by line; the ranges are then sorted and merged. The queries rely on that last step, because they
 * find overlaps by binary search.
 */
#include "source/suppression/suppressions.h"

#include <algorithm>

#include "source/cells.h"
#include "source/lines.h"
#include "support/check.h"
#include "support/narrow.h"

namespace velin::suppression {

namespace {

using syntax::Token;
using syntax::TokenKind;

/// Sorts `ranges` by start (stable) and joins ranges that overlap or touch.
void sort_and_merge(std::vector<TextRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.start < b.start; });
  size_t kept = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Touching ranges join too: [0, 5) and [5, 8) become [0, 8). The larger end is taken because a
    // range may lie inside the one before it.
    if (kept > 0 && ranges[i].start <= ranges[kept - 1].end) {
      ranges[kept - 1] = TextRange(ranges[kept - 1].start, std::max(ranges[kept - 1].end, ranges[i].end));
    } else {
      ranges[kept++] = ranges[i];
    }
  }
  ranges.resize(kept);
}

/// True when [start, end) shares a byte with a range of `merged` (sorted, disjoint); an empty
/// range when it lies strictly inside one.
bool overlaps_any(std::span<const TextRange> merged, uint32_t start, uint32_t end) {
  // Ends ascend in a merged list, so the first range ending after start is the only one to test.
  // For the empty range at 5, [3, 8) matches, but [0, 5) and [5, 8) do not.
  auto it = std::partition_point(merged.begin(), merged.end(), [&](TextRange r) { return r.end <= start; });
  return it != merged.end() && it->start < end;
}

bool overlaps(TextRange r, uint32_t start, uint32_t end) { return r.start < end && start < r.end; }

}  // namespace

TextRange skip_directive_range(std::string_view text, std::span<const Token> tokens, TextRange comment) {
  VELIN_CHECK(comment.end <= text.size(), "invariant: comment lies inside the text");
  const TextRange full_line(source::line_start(text, comment.start),
                            source::full_line_end(text, comment.start));

  auto after = std::partition_point(tokens.begin(), tokens.end(),
                                    [&](const Token& t) { return t.range.end <= comment.end; });
  if (after != tokens.end()) {
    VELIN_CHECK(after->range.start >= comment.end, "invariant: a comment does not lie inside a token");
    // A non-logical newline follows: an own-line comment, or one trailing a line inside brackets.
    if (after->kind != TokenKind::kNewline) return full_line;
  }

  // The comment ends a logical line: cover that logical line from its first significant token.
  auto before_end = std::partition_point(tokens.begin(), tokens.end(),
                                         [&](const Token& t) { return t.range.start < comment.start; });
  auto line_begin = before_end;
  while (line_begin != tokens.begin() && std::prev(line_begin)->kind != TokenKind::kNewline) --line_begin;
  // Stays at the comment if the logical line has no significant token before it. Trivia is passed
  // over, so blank or comment lines above the statement are not covered.
  uint32_t first = comment.start;
  for (auto it = line_begin; it != before_end; ++it) {
    if (!syntax::is_trivia(it->kind)) {
      first = it->range.start;
      break;
    }
  }
  // For "x = f(\n  1)  # velin: skip\n" the first token is at 0 and the range is [0, 27), both
  // lines with the final break.
  return TextRange(source::line_start(text, first), full_line.end);
}

Suppressions build_suppressions(const SuppressionSource& src) {
  Suppressions map;
  bool off = false;
  uint32_t region_start = 0;
  map.no_directive = true;

  for (TextRange comment : src.comment_ranges) {
    VELIN_CHECK(comment.end <= src.text.size(), "invariant: comment lies inside the text");
    if (!names_a_directive(comment.slice(src.text))) continue;
    map.no_directive = false;
    SuppressionDirectives d = parse_suppression_comment(comment.slice(src.text));

    // An on or off that trails code is ignored here, but a skip or ignore in the same comment
    // still counts.
    if (d.on_off && source::is_own_line_offset(src.text, comment.start)) {
      uint32_t line = source::line_start(src.text, comment.start);
      // A second off inside an open region does not move its start, and an on without an open
      // region leaves no mark.
      if (*d.on_off == OnOff::kOff && !off) {
        off = true;
        region_start = line;
      } else if (*d.on_off == OnOff::kOn && off) {
        VELIN_CHECK(region_start <= line, "invariant: an off region ends at or after its start");
        map.on_lines.push_back(line);
        map.off_regions.emplace_back(region_start, line);
        off = false;
      }
    }

    if (d.skip) {
      TextRange range = skip_directive_range(src.text, src.tokens, comment);
      if (d.skip->all_rules) {
        map.skip_ranges.push_back(range);
      } else {
        // Listed skips stay apart, each with its own rules, and are not merged by range.
        map.rule_skips.push_back(RuleSkip{range, d.skip->rules});
      }
    }

    if (d.ignore) {
      uint64_t line = src.line_index.line_number(comment.start);
      auto [it, inserted] = map.ignores.try_emplace(line, *d.ignore);
      if (!inserted) it->second.merge(*d.ignore);
    }
  }

  if (off) {
    const uint32_t text_end = to_u32(src.text.size());
    uint32_t end = text_end;
    if (auto cell = source::cell_holding(src.cell_boundaries, region_start))
      end = src.cell_boundaries[*cell + 1];
    map.off_regions.emplace_back(region_start, end);
    // Needs a region that reaches the end of the text, so one cut off at an earlier cell end does
    // not count. Without statements, the start does not matter.
    map.whole_file_off =
        end == text_end && (!src.first_statement_start || region_start <= *src.first_statement_start);
  }

  // Skip ranges can arrive out of order: a comment inside brackets adds its own line first, then
  // one at the end of the statement adds a range that starts earlier.
  sort_and_merge(map.skip_ranges);
  sort_and_merge(map.off_regions);
  return map;
}

bool is_suppressed(const Suppressions& map, uint32_t start, uint32_t end, RuleId rule) {
  VELIN_CHECK(start <= end, "assertion failed: start.raw <= end.raw");
  if (overlaps_any(map.off_regions, start, end) || overlaps_any(map.skip_ranges, start, end)) return true;
  return std::any_of(map.rule_skips.begin(), map.rule_skips.end(), [&](const RuleSkip& s) {
    return s.rules.contains(rule) && overlaps(s.range, start, end);
  });
}

bool is_suppressed_or_marked(const Suppressions& map, uint32_t start, uint32_t end, RuleId rule) {
  // Most files hold no directive at all: nothing to look up.
  if (map.vetoes_nothing() && map.on_lines.empty()) return false;
  if (is_suppressed(map, start, end, rule)) return true;
  // The lines ascend because comments are read in order. With an on line at 40, [30, 40) does not
  // hold it and [40, 41) does.
  auto it = std::lower_bound(map.on_lines.begin(), map.on_lines.end(), start);
  return it != map.on_lines.end() && *it < end;
}

bool finding_survives(const Suppressions& map, const source::LineIndex& line_index, RuleId rule,
                      TextRange range) {
  if (overlaps_any(map.off_regions, range.start, range.end)) return false;
  if (map.ignores.empty()) return true;
  // Looks up the line where the finding starts, so an ignore on a later line of a long finding has
  // no effect.
  auto it = map.ignores.find(line_index.line_number(range.start));
  return it == map.ignores.end() || !it->second.covers(rule);
}

}  // namespace velin::suppression
