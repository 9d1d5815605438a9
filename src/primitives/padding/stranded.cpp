#include "primitives/padding/stranded.h"

#include <algorithm>

#include "source/line_queries.h"

namespace velin::primitives::padding {

std::vector<edit::Edit> stranded_outside_windows(std::span<const edit::Edit> old, const source::WindowCarry& in) {
  std::vector<edit::Edit> edits;
  edits.reserve(old.size());
  for (const edit::Edit& e : old) {
    if (auto carried = source::reparse::carry_edit_through_deltas(e, in.deltas, in.new_windows)) {
      edits.push_back(std::move(*carried));
    }
  }
  return edits;
}

std::vector<syntax::TextRange> stranded_refresh_ranges(const source::SourceContext& model,
                                                       std::span<const syntax::TextRange> windows) {
  const auto& body = model.module().body;
  std::vector<syntax::TextRange> ranges;
  ranges.reserve(windows.size());
  for (const syntax::TextRange& window : windows) {
    uint32_t start = window.start;
    uint32_t end = window.end;
    if (!body.empty()) {
      // lo: the statement before the first one ending at or after the window's start; hi: the
      // statement after the last one starting at or before its end.
      auto first = std::partition_point(body.begin(), body.end(),
                                        [&](const syntax::Stmt* st) { return st->range.end < window.start; });
      auto past = std::partition_point(first, body.end(),
                                       [&](const syntax::Stmt* st) { return st->range.start <= window.end; });
      size_t lo = static_cast<size_t>(first - body.begin());
      size_t hi = past == first ? lo : static_cast<size_t>(past - body.begin()) - 1;
      if (lo > 0) --lo;
      if (hi + 1 < body.size()) ++hi;
      hi = std::min<size_t>(hi, body.size() - 1);
      const source::LineIndex& lines = model.line_index();
      while (lo > 0 && source::on_following_line(lines, body[lo - 1]->range.end, body[lo]->range.start)) --lo;
      while (hi + 1 < body.size() && source::on_following_line(lines, body[hi]->range.end, body[hi + 1]->range.start)) {
        ++hi;
      }
      start = std::min(start, body[lo]->range.start);
      end = std::max(end, body[hi]->range.end);
    }
    if (!ranges.empty() && start <= ranges.back().end) {
      ranges.back().end = std::max(ranges.back().end, end);
    } else {
      ranges.emplace_back(start, end);
    }
  }
  return ranges;
}

void add_stranded_found(std::vector<edit::Edit>& carried, std::span<const syntax::TextRange> ranges,
                        std::vector<edit::Edit> found) {
  std::erase_if(carried, [&](const edit::Edit& e) {
    auto it = std::lower_bound(ranges.begin(), ranges.end(), e.range.end,
                               [](const syntax::TextRange& r, uint32_t end) { return r.end < end; });
    return it != ranges.end() && it->start <= e.range.start;
  });
  for (edit::Edit& e : found) carried.push_back(std::move(e));
  std::stable_sort(carried.begin(), carried.end(),
                   [](const edit::Edit& a, const edit::Edit& b) { return a.range.start < b.range.start; });
}

}  // namespace velin::primitives::padding
