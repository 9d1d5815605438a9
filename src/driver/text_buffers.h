// The per-file text buffers of a streaming run.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "support/text_chunk.h"

namespace velin::driver {

/// The text of one file as the printer writes it: its chunks, in order.
using ChunkedText = std::vector<TextChunk>;

// The chunks the per-file texts of a streaming run are made in, and the bound on the text
// waiting to be printed. A worker renders into chunks it takes and sends them to the printing
// thread, which gives them back once written: later files' texts reuse that memory, whichever
// worker renders them, instead of faulting in fresh pages, and no text is copied on its way out.
// A chunk's room is written only as its text is (no zeros first), however often it is reused.
// Chunks are of one size however long the report, so a long report costs no larger buffer (and
// no copy as one grows) and the chunks a run keeps serve every file.
//
// The printer writes in walk order, so a slow file holds up every text the other workers render
// after it; a report runs to several times the size of its sources, and without a bound that
// backlog alone would set the run's peak memory. So a worker starts an entry only while the text
// sent and not yet written stays within a budget, or when its entry is among the next few to
// print (the next can always go on: nothing waits on a later entry); those few let the workers
// go on for a while past a slow file.
//
// The texts of the large files started early (`sent(…, early)`) count towards whether a further
// one may start early (`has_room`), not towards whether an entry in walk order may: they stay
// sent until the printer reaches them, which is only once every entry walked before them is
// done, so counting them there would leave one worker at work (the one on the next entry to
// print) for as long as they are held. The backlog is then at most the budget twice over, and
// what the files in progress hold. Thread-safe.
class TextBuffers {
 public:
  // The text sent and not yet written that lets workers start further entries: past it, only
  // the entry the printer waits for starts (the backlog then stops growing but for the texts of
  // the files in progress).
  static constexpr size_t kPendingBudget = size_t{32} << 20;
  // The capacity of a fresh chunk; a chunk takes no further piece once less than `kChunkRoom`
  // is left in it (a piece larger than the room left grows that chunk alone).
  static constexpr size_t kChunkBytes = size_t{64} << 10;
  static constexpr size_t kChunkRoom = size_t{4} << 10;
  // Chunks of at most this capacity, and at most this much in all, wait between files: more
  // only raises the peak memory of a run that prints much.
  static constexpr size_t kLargestKept = size_t{1} << 20;
  static constexpr size_t kSpareBudget = size_t{4} << 20;

  // `lookahead`: how many entries, from the next to print on, may start past the budget; one
  // (the next alone) or more, say twice the workers, so that none of them waits.
  explicit TextBuffers(size_t pending_budget = kPendingBudget, size_t largest_kept = kLargestKept,
                       size_t spare_budget = kSpareBudget, size_t lookahead = 1)
      : pending_budget_(pending_budget),
        largest_kept_(largest_kept),
        spare_budget_(spare_budget),
        lookahead_(std::max<size_t>(lookahead, 1)) {}

  // An empty chunk: a spare one, or a fresh one of `kChunkBytes`.
  TextChunk take() {
    {
      std::lock_guard guard(lock_);
      if (!spare_.empty()) {
        TextChunk chunk = std::move(spare_.back());
        spare_.pop_back();
        spare_bytes_ -= chunk.capacity();
        return chunk;
      }
    }
    TextChunk chunk;
    chunk.reserve(kChunkBytes);
    return chunk;
  }

  // Appends the text of `items` to `text`, into its last chunk, or into a further one whenever
  // less than `kChunkRoom` is left in the last. `append(chunk, rest)` appends the text of the
  // first of `rest`, and of each next one while `kChunkRoom` or more is left in `chunk` before
  // it (or of none of the next), and returns how many it appended: a writer that keeps a chunk
  // open across items need not close it after each. Before a further chunk is taken,
  // `full(text)` sees the chunks so far, all of them full, and may take them out of `text`.
  template <typename Items, typename Append, typename Full>
  void fill(ChunkedText& text, const Items& items, Append append, Full full) {
    for (std::span rest(items); !rest.empty();) {
      if (text.empty() || text.back().capacity() - text.back().size() < kChunkRoom) {
        if (!text.empty()) full(text);
        text.push_back(take());
      }
      size_t appended = append(text.back(), rest);
      rest = rest.subspan(std::max<size_t>(appended, 1));
    }
  }

  // A chunk taken and not sent comes back.
  void give_back(TextChunk chunk) {
    std::lock_guard guard(lock_);
    keep(std::move(chunk));
  }

  // Whether the text sent and not yet written is within the budget: an entry started now need
  // not wait for its turn.
  bool has_room() {
    std::lock_guard guard(lock_);
    return pending_bytes_ <= pending_budget_;
  }

  // Before a worker processes the entry at walk position `index` (each position once, the
  // printer printing them in order).
  void wait_turn(size_t index) {
    std::unique_lock guard(lock_);
    if (may_start(index)) return;
    Waiter waiter{index, {}};
    waiters_.push_back(&waiter);
    waiter.turn.wait(guard, [&] { return may_start(index); });
    std::erase(waiters_, &waiter);
  }

  // A worker sends `text` to the printer, for the entry at walk position `index`, which it
  // started early or not (an empty text counts for nothing).
  void sent(const ChunkedText& text, size_t index = 0, bool early = false) {
    size_t bytes = held_bytes(text);
    if (bytes == 0) return;
    std::lock_guard guard(lock_);
    pending_bytes_ += bytes;
    if (early && index >= next_) {
      early_bytes_ += bytes;
      early_sent_.emplace(index, bytes);
    }
  }

  // The printer wrote `text`, as sent, or nothing (an empty text); `next` is the walk position
  // it prints next.
  void written(ChunkedText text, size_t next) {
    std::lock_guard guard(lock_);
    pending_bytes_ -= held_bytes(text);
    next_ = next;
    while (!early_sent_.empty() && early_sent_.begin()->first < next_) {
      early_bytes_ -= early_sent_.begin()->second;
      early_sent_.erase(early_sent_.begin());
    }
    for (TextChunk& chunk : text)
      keep(std::move(chunk));
    // Only a worker that may start now is woken: every one once the backlog is within budget,
    // else the one whose entry is printed next. Waking the others on every write would only
    // have them look and sleep again, a switch of threads each time. Notified under the lock,
    // which keeps a waiter (on its own stack) from returning meanwhile.
    for (Waiter* waiter : waiters_) {
      if (may_start(waiter->index)) waiter->turn.notify_one();
    }
  }

 private:
  // A worker waiting in `wait_turn` for the entry at walk position `index`.
  struct Waiter {
    size_t index;
    std::condition_variable turn;
  };

  // Under the lock: whether the entry at walk position `index` may start.
  bool may_start(size_t index) const {
    return pending_bytes_ - early_bytes_ <= pending_budget_ || index - std::min(index, next_) < lookahead_;
  }

  static size_t held_bytes(const ChunkedText& text) {
    size_t bytes = 0;
    for (const TextChunk& chunk : text)
      bytes += chunk.capacity();
    return bytes;
  }

  // Under the lock: keeps `chunk` as a spare if it is worth keeping and there is room.
  void keep(TextChunk chunk) {
    bool worth_keeping = chunk.capacity() > 0 && chunk.capacity() <= largest_kept_;
    if (worth_keeping && spare_bytes_ + chunk.capacity() <= spare_budget_) {
      chunk.clear();
      spare_bytes_ += chunk.capacity();
      spare_.push_back(std::move(chunk));
    }
  }

  const size_t pending_budget_;
  const size_t largest_kept_;
  const size_t spare_budget_;
  const size_t lookahead_;
  std::mutex lock_;
  std::vector<Waiter*> waiters_;
  std::vector<TextChunk> spare_;
  size_t spare_bytes_ = 0;
  size_t pending_bytes_ = 0;
  size_t early_bytes_ = 0;                  // the part of it sent by entries started early
  std::map<size_t, size_t> early_sent_;     // those entries' positions and bytes, not yet written
  size_t next_ = 0;
};

}  // namespace velin::driver
