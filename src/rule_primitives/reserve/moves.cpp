#include "rule_primitives/reserve/moves.h"

#include <algorithm>
#include <cstring>

namespace velin::primitives::reserve {
namespace {

// The length of the longest common prefix of `a` and `b` (`backward`: suffix), compared a chunk
// at a time until the chunks differ.
size_t common_run(std::string_view a, std::string_view b, bool backward) {
  constexpr size_t kChunk = 1024;
  const size_t n = std::min(a.size(), b.size());
  const auto at = [&](std::string_view t, size_t done, size_t size) {
    return t.data() + (backward ? t.size() - done - size : done);
  };
  size_t done = 0;
  while (n - done >= kChunk && std::memcmp(at(a, done, kChunk), at(b, done, kChunk), kChunk) == 0)
    done += kChunk;
  while (done < n && *at(a, done, 1) == *at(b, done, 1)) ++done;
  return done;
}

}  // namespace

SharedEnds shared_ends(std::string_view previous, std::string_view current) {
  SharedEnds ends{.previous_length = static_cast<uint32_t>(previous.size()),
                  .length = static_cast<uint32_t>(current.size())};
  ends.prefix = static_cast<uint32_t>(common_run(previous, current, false));
  const size_t rest = std::min(previous.size(), current.size()) - ends.prefix;
  ends.suffix = static_cast<uint32_t>(
      common_run(previous.substr(previous.size() - rest), current.substr(current.size() - rest), true));
  return ends;
}

std::optional<SharedEnds> ends_outside_windows(std::span<const syntax::TextRange> old_windows,
                                               std::span<const syntax::TextRange> windows,
                                               uint32_t previous_length, uint32_t length) {
  // Nothing is edited before the first window or after the last, so those stretches are equal
  // in length as well as in bytes.
  if (windows.empty() || old_windows.size() != windows.size()) return std::nullopt;
  const syntax::TextRange first = windows.front();
  const syntax::TextRange last = windows.back();
  if (old_windows.front().start != first.start || last.end > length ||
      old_windows.back().end > previous_length ||
      length - last.end != previous_length - old_windows.back().end || first.start > last.end) {
    return std::nullopt;
  }
  return SharedEnds{.prefix = first.start, .suffix = length - last.end, .previous_length = previous_length,
                    .length = length};
}

PlannedMoves planned_moves(const rules::Reservations& reservations, const source::SourceContext& ctx,
                           PlanMemos memos) {
  PlannedMoves moves;
  if (memos.next != nullptr) memos.next->file = ctx.shared_file();
  if (!memos.ends && memos.previous != nullptr && memos.previous->file != nullptr) {
    memos.ends = shared_ends(memos.previous->text(), ctx.text());
  }
  if (reservations.bands && !ctx.module().body.empty()) {
    if (MovesPlanner planner = ctx.forecasters().get<BandMovesSlot>())
      planner(reservations, ctx, moves, memos);
  }
  if (reservations.sorts) {
    if (MovesPlanner planner = ctx.forecasters().get<SortMovesSlot>())
      planner(reservations, ctx, moves, memos);
  }
  return moves;
}

}  // namespace velin::primitives::reserve
