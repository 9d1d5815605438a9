// The suppression map of one file, built from every comment, and the queries that veto edits
// and filter lint findings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "source/line_index.h"
#include "source/suppression/directives.h"
#include "syntax/text_range.h"
#include "syntax/token.h"

namespace velin::suppression {

using syntax::TextRange;

/// A skip directive that lists rule ids.
struct RuleSkip {
  TextRange range;
  RuleIdSet rules;
  bool operator==(const RuleSkip&) const = default;
};

/// The suppression map. `skip_ranges` and `off_regions` are sorted by start and merged (no two
/// ranges overlap or touch); `on_lines` and `rule_skips` are in comment order.
struct Suppressions {
  std::vector<uint32_t> on_lines;       // line start of every on directive that closed a region
  std::vector<TextRange> skip_ranges;   // skips for all rules
  std::vector<RuleSkip> rule_skips;     // skips for listed rules
  std::vector<TextRange> off_regions;
  std::unordered_map<uint64_t, RuleScope> ignores;  // by the 1-based line of the comment's start
  bool whole_file_off = false;  // an unterminated off region covers every statement
  /// No comment of the file names a directive (`names_a_directive`): the map is empty, and the
  /// map after an edit that writes no such comment is empty too.
  bool no_directive = false;

  /// True when no off region, skip range or rule skip exists, so no edit can be vetoed.
  bool vetoes_nothing() const { return off_regions.empty() && skip_ranges.empty() && rule_skips.empty(); }
};

/// What `build_suppressions` reads of one file.
struct SuppressionSource {
  std::string_view text;
  std::span<const TextRange> comment_ranges;  // every comment token's range, in token order
  std::span<const syntax::Token> tokens;
  const source::LineIndex& line_index;
  std::span<const uint32_t> cell_boundaries;  // empty outside notebooks
  std::optional<uint32_t> first_statement_start;  // none when the module has no statements
};

/// The suppression map of a file, from its comments in order. On and off count only in
/// own-line comments (a byte-order mark does not count as a character before the comment).
/// An off region runs from the off comment's line start to the line start of the on comment
/// that closes it; an unclosed region ends at the end of its notebook cell, or of the text.
Suppressions build_suppressions(const SuppressionSource& source);

/// The range a skip directive in the comment `comment` covers: the comment's full line when
/// the comment stands on its own line or trails a line inside brackets; when it ends a logical
/// line, every line of that logical line up to and including the comment's line break.
TextRange skip_directive_range(std::string_view text, std::span<const syntax::Token> tokens,
                               TextRange comment);

/// True when [start, end) shares a byte with an off region, a skip range or a rule skip that
/// lists `rule` (an empty range when it lies strictly inside one). Ignores are not consulted.
bool is_suppressed(const Suppressions& map, uint32_t start, uint32_t end, RuleId rule);

/// `is_suppressed`, or [start, end) holds the line start of an on directive that closes an off
/// region: moving or deleting such a range would change the region.
bool is_suppressed_or_marked(const Suppressions& map, uint32_t start, uint32_t end, RuleId rule);

/// True when a lint finding of `rule` at `range` survives: it overlaps no off region, and no
/// ignore directive on the line of its start covers `rule`. Skips do not filter findings.
bool finding_survives(const Suppressions& map, const source::LineIndex& line_index, RuleId rule,
                      TextRange range);

/// The rule id and range of a finding, as the lint filter reads it.
struct FindingKey {
  RuleId rule;
  TextRange range;
};

/// Reads a finding's `rule` and `range` members (as a `diagnostics::Diagnostic` has them).
struct RuleAndRangeKey {
  template <class Finding>
  FindingKey operator()(const Finding& f) const {
    return FindingKey{f.rule, f.range};
  }
};

/// The lint-finding filter over a stream [next, end) of one file's findings; `key` maps a
/// finding to its `FindingKey`.
template <class Iter, class KeyFn = RuleAndRangeKey>
struct UnsuppressedFindings {
  Iter next;
  Iter end;
  const Suppressions& map;
  const source::LineIndex& line_index;
  KeyFn key;
};

/// The filter over [begin, end) for findings with `rule` and `range` members.
template <class Iter>
UnsuppressedFindings<Iter> unsuppressed_findings(Iter begin, Iter end, const Suppressions& map,
                                                 const source::LineIndex& line_index) {
  return UnsuppressedFindings<Iter>{begin, end, map, line_index, RuleAndRangeKey{}};
}

/// The next finding of the stream that survives the suppression map, or none at its end.
template <class Iter, class KeyFn>
std::optional<Iter> unsuppressed_findings_next(UnsuppressedFindings<Iter, KeyFn>& stream) {
  const bool no_filter = stream.map.off_regions.empty() && stream.map.ignores.empty();
  while (stream.next != stream.end) {
    Iter current = stream.next++;
    if (no_filter) return current;
    FindingKey k = stream.key(*current);
    if (finding_survives(stream.map, stream.line_index, k.rule, k.range)) return current;
  }
  return std::nullopt;
}

}  // namespace velin::suppression
