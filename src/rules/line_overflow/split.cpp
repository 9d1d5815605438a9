/*
 * Turns a one-line string literal that is too wide into a parenthesised replacement built from
 * several shorter literals. `split_literal` drives the work: it peels the quotes off, takes the
 * cut offsets from `split_cut_points`, packs the segments between them with `group_segments` and
 * has `split_pieces` slice out the text of each row. Offsets are relative to the content between
 * the quotes, so the same `content` view has to go through all the steps.
 */
#include "rules/line_overflow/split.h"

#include <string>

#include "primitives/inline/inline.h"
#include "source/context_queries.h"
#include "source/display_width.h"
#include "source/line_ending.h"
#include "syntax/string_prefix.h"

namespace velin::rules::line_overflow {
namespace {

using syntax::TextRange;

/// The ranges of the `\N{...}` escapes of a literal's content (a backslash escapes the next
/// character, so `\\N{` is no escape), in order.
std::vector<TextRange> named_escapes(std::string_view content) {
  std::vector<TextRange> out;
  for (size_t i = 0; i + 1 < content.size(); ++i) {
    if (content[i] != '\\') continue;
    // An escape with no closing brace is taken to reach the end of the content. In `a\N{DASH}b`
    // the range is [1, 9), and `i` is set to 8 so that the loop's increment resumes at `b`.
    if (content[i + 1] == 'N' && i + 2 < content.size() && content[i + 2] == '{') {
      const size_t close = content.find('}', i + 3);
      const size_t end = close == std::string_view::npos ? content.size() : close + 1;
      out.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(end));
      i = end - 1;
    } else {
      ++i;  // the escaped character
    }
  }
  return out;
}

}  // namespace

std::vector<uint32_t> split_cut_points(std::string_view content, bool raw) {
  std::vector<uint32_t> cuts = primitives::inlining::interior_break_points(content);
  if (raw || content.find("\\N{") == std::string_view::npos) return cuts;
  const std::vector<TextRange> escapes = named_escapes(content);
  std::erase_if(cuts, [&](uint32_t cut) {
    for (const TextRange& e : escapes) {
      // Both comparisons are strict, so a cut right before or right after an escape stays, as do
      // the outer cuts 0 and `content.size()`.
      if (e.start < cut && cut < e.end) return true;
    }
    return false;
  });
  return cuts;
}

std::vector<SplitGroup> group_segments(std::span<const uint32_t> cuts, std::string_view content,
                                       Count available) {
  std::vector<SplitGroup> groups;
  // Fewer than two cuts bound no segment; returning here also keeps `width(0)` from reading past
  // `cuts`.
  if (cuts.size() < 2) return groups;
  const size_t segments = cuts.size() - 1;
  auto width = [&](size_t i) {
    return source::display_width(content.substr(cuts[i], cuts[i + 1] - cuts[i]));
  };
  SplitGroup group{0, 0};
  Count sum = width(0);
  for (size_t i = 1; i < segments; ++i) {
    const Count w = width(i);
    // With widths 6, 5, 6, 6, 7 and 18 available, the first three sum to 17; adding 6 would give
    // 23, so the groups are [0, 3) and [3, 5).
    if (sum + w > available) {
      group.last = i;
      groups.push_back(group);
      group = SplitGroup{i, i};
      sum = w;
    } else {
      sum += w;
    }
  }
  // The loop closes a group only when the next segment overflows it, so the last one is still open
  // here.
  group.last = segments;
  groups.push_back(group);
  return groups;
}

std::vector<std::string_view> split_pieces(std::span<const uint32_t> cuts, std::span<const SplitGroup> groups,
                                           std::string_view content) {
  std::vector<std::string_view> pieces;
  pieces.reserve(groups.size());
  for (const SplitGroup& g : groups)
    pieces.push_back(content.substr(cuts[g.first], cuts[g.last] - cuts[g.first]));
  return pieces;
}

LiteralSplit split_literal(const source::SourceContext& ctx, const syntax::ExprStringLiteral& literal,
                           Count budget) {
  const std::string_view text = ctx.text();
  const std::string_view source_text = literal.range.slice(text);
  const uint16_t flags = literal.parts[0].flags;
  const uint32_t prefix = syntax::string_prefix_length(flags) > 0 ? 1 : 0;
  const uint32_t quote = syntax::string_quote_length(flags);
  const uint32_t closing = (flags & syntax::token_flags::kUnclosed) != 0 ? 0 : quote;
  LiteralSplit out;
  // Guards the subtractions below, which would wrap around on a range shorter than its own quotes.
  if (source_text.size() < prefix + quote + closing) return out;
  const std::string_view opening = source_text.substr(0, prefix + quote);
  const std::string_view closer = source_text.substr(source_text.size() - closing);
  const std::string_view content =
      source_text.substr(opening.size(), source_text.size() - opening.size() - closing);

  const Count indent = source::line_indent_chars(ctx, literal.range.start);
  const Count taken = indent + 4 + source::display_width(opening) + source::display_width(closer);
  // Clamped at zero when indentation and quotes use up the budget. A budget of 24 at indent 0 with
  // single-character quotes leaves 24 - 6 = 18 columns for content.
  const Count available = budget > taken ? budget - taken : 0;

  const bool raw = (flags & syntax::token_flags::kRawBits) != 0;
  const std::vector<uint32_t> cuts = split_cut_points(content, raw);
  const std::vector<SplitGroup> groups = group_segments(cuts, content, available);
  if (groups.size() < 2) {
    primitives::inlining::WhitespaceCursor cursor{source_text};
    while (std::optional<primitives::inlining::WhitespaceRun> run =
               primitives::inlining::next_whitespace_run(cursor)) {
      if (run->start != 0 && run->end() < source_text.size()) {
        out.kind = LiteralSplit::kOneGroupOfWords;
        break;
      }
    }
    return out;
  }

  const std::string_view brk = source::line_break_text(ctx.line_ending());
  std::string replacement = "(";
  // Each piece repeats the literal's own opening and closer, and keeps its trailing whitespace, so
  // the concatenated pieces spell the same content.
  for (std::string_view piece : split_pieces(cuts, groups, content)) {
    replacement += brk;
    replacement.append(indent + 4, ' ');
    replacement += opening;
    replacement += piece;
    replacement += closer;
  }
  replacement += brk;
  replacement.append(indent, ' ');
  replacement += ')';
  out.kind = LiteralSplit::kSplit;
  out.edit = primitives::edit::Edit::replacement(literal.range, std::move(replacement));
  return out;
}

}  // namespace velin::rules::line_overflow
