// Range lookups of the "columns" analysis that stay logarithmic however many rows, windows and
// dirty blocks a batch leaves: a set of ranges asked whether one of them overlaps, holds or lies
// inside a given range, and such sets grouped by the block (scope) they belong to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "syntax/text_range.h"

namespace velin::primitives::columns {

/// Ranges in any order and of any overlap, sorted by start, with the running maximum of their
/// ends from the first and the running minimum from the last. Built alone it holds its ranges;
/// a `ScopedRangeIndex` gives out indexes over its own storage. Moving keeps the storage, so a
/// moved index stays valid; it is never copied.
class RangeIndex {
 public:
  RangeIndex() = default;
  explicit RangeIndex(std::vector<syntax::TextRange> ranges) : owned_ranges_(std::move(ranges)) {
    std::sort(owned_ranges_.begin(), owned_ranges_.end(),
              [](syntax::TextRange a, syntax::TextRange b) { return a.start < b.start; });
    const size_t n = owned_ranges_.size();
    owned_ends_.resize(2 * n);
    ranges_ = owned_ranges_;
    fill_ends(std::span<uint32_t>(owned_ends_).first(n), std::span<uint32_t>(owned_ends_).subspan(n));
  }
  explicit RangeIndex(std::span<const syntax::TextRange> ranges)
      : RangeIndex(std::vector<syntax::TextRange>(ranges.begin(), ranges.end())) {}
  RangeIndex(RangeIndex&&) noexcept = default;
  RangeIndex& operator=(RangeIndex&&) noexcept = default;
  RangeIndex(const RangeIndex&) = delete;
  RangeIndex& operator=(const RangeIndex&) = delete;

  /// An index over `ranges` (sorted by start), filling `max_end` and `min_end` (one entry per
  /// range), which it reads from then on; the three must outlive it.
  static RangeIndex over(std::span<const syntax::TextRange> ranges, std::span<uint32_t> max_end,
                         std::span<uint32_t> min_end) {
    RangeIndex index;
    index.ranges_ = ranges;
    index.fill_ends(max_end, min_end);
    return index;
  }

  /// An index over `ranges` (sorted by start) and the ends `over` filled for them, without
  /// filling them again; the three must outlive it.
  static RangeIndex view(std::span<const syntax::TextRange> ranges, std::span<const uint32_t> max_end,
                         std::span<const uint32_t> min_end) {
    RangeIndex index;
    index.ranges_ = ranges;
    index.max_end_ = max_end;
    index.min_end_ = min_end;
    return index;
  }

  bool empty() const { return ranges_.empty(); }

  /// True when some range `r` has `r.start < end` and `begin < r.end`.
  bool any_between(uint32_t begin, uint32_t end) const {
    const size_t n = count_starting_before(end);
    return n > 0 && max_end_[n - 1] > begin;
  }

  /// True when some range strictly overlaps `range` (`TextRange::overlaps`).
  bool any_overlapping(syntax::TextRange range) const { return any_between(range.start, range.end); }

  /// True when some range holds `range` (`r.contains_range(range)`).
  bool any_containing(syntax::TextRange range) const {
    const size_t n = count_starting_before(range.start + uint64_t{1});
    return n > 0 && max_end_[n - 1] >= range.end;
  }

  /// True when `range` holds some range (`range.contains_range(r)`).
  bool any_inside(syntax::TextRange range) const {
    const size_t first = count_starting_before(range.start);
    return first < ranges_.size() && min_end_[first] <= range.end;
  }

 private:
  void fill_ends(std::span<uint32_t> max_end, std::span<uint32_t> min_end) {
    const size_t n = ranges_.size();
    for (size_t i = 0; i < n; ++i)
      max_end[i] = std::max(i > 0 ? max_end[i - 1] : 0u, ranges_[i].end);
    for (size_t i = n; i-- > 0;)
      min_end[i] = std::min(i + 1 < n ? min_end[i + 1] : UINT32_MAX, ranges_[i].end);
    max_end_ = max_end.first(n);
    min_end_ = min_end.first(n);
  }

  /// The number of ranges whose start is below `bound`.
  size_t count_starting_before(uint64_t bound) const {
    return static_cast<size_t>(std::partition_point(ranges_.begin(), ranges_.end(),
                                                    [&](syntax::TextRange r) { return r.start < bound; }) -
                               ranges_.begin());
  }

  std::vector<syntax::TextRange> owned_ranges_;  // empty for an index over another's storage
  std::vector<uint32_t> owned_ends_;
  std::span<const syntax::TextRange> ranges_;
  std::span<const uint32_t> max_end_;
  std::span<const uint32_t> min_end_;
};

/// Ranges grouped by the scope (a block's enclosing range) each belongs to: `add` them all,
/// then `index` once before the first `find`. Every scope's index reads one shared storage; a
/// scope keeps only where its ranges start in it, and `find` gives out a view over them (a
/// carry across a batch indexes a row per block of a large file, and an index held per scope
/// would take several times the ranges' own room).
class ScopedRangeIndex {
 public:
  void add(syntax::TextRange scope, syntax::TextRange range) { pending_.emplace_back(scope, range); }

  void index() {
    std::sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second.start < b.second.start;
    });
    const size_t n = pending_.size();
    size_t scopes = 0;
    for (size_t i = 0; i < n; ++i)
      scopes += i == 0 || pending_[i].first != pending_[i - 1].first ? 1 : 0;
    ranges_.reserve(n);
    for (const auto& [scope, range] : pending_)
      ranges_.push_back(range);
    ends_.resize(2 * n);
    scopes_.reserve(scopes);
    firsts_.reserve(scopes + 1);
    const std::span<uint32_t> max_end = std::span<uint32_t>(ends_).first(n);
    const std::span<uint32_t> min_end = std::span<uint32_t>(ends_).subspan(n);
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && pending_[j].first == pending_[i].first)
        ++j;
      scopes_.push_back(pending_[i].first);
      firsts_.push_back(static_cast<uint32_t>(i));
      // Fills the scope's stretch of the ends, which `find` reads from then on.
      (void)RangeIndex::over(std::span<const syntax::TextRange>(ranges_).subspan(i, j - i),
                             max_end.subspan(i, j - i), min_end.subspan(i, j - i));
      i = j;
    }
    firsts_.push_back(static_cast<uint32_t>(n));
    std::vector<std::pair<syntax::TextRange, syntax::TextRange>>().swap(pending_);
  }

  /// The ranges added under `scope`; none when none were. The index reads this one's storage.
  std::optional<RangeIndex> find(syntax::TextRange scope) const {
    auto it = std::lower_bound(scopes_.begin(), scopes_.end(), scope);
    if (it == scopes_.end() || *it != scope) return std::nullopt;
    const auto group = static_cast<size_t>(it - scopes_.begin());
    const size_t first = firsts_[group];
    const size_t count = firsts_[group + 1] - first;
    const size_t n = ranges_.size();
    const std::span<const uint32_t> ends(ends_);
    return RangeIndex::view(std::span<const syntax::TextRange>(ranges_).subspan(first, count),
                            ends.subspan(first, count), ends.subspan(n + first, count));
  }

 private:
  std::vector<std::pair<syntax::TextRange, syntax::TextRange>> pending_;
  std::vector<syntax::TextRange> ranges_;  // by scope, then by start
  std::vector<uint32_t> ends_;             // the groups' running maxima, then their running minima
  std::vector<syntax::TextRange> scopes_;  // sorted
  std::vector<uint32_t> firsts_;           // where each scope's ranges start in `ranges_`, then the end
};

}  // namespace velin::primitives::columns
