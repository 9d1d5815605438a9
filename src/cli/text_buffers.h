// The per-file text buffers of a streaming run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace velin::cli {

// The buffers the per-file texts of a streaming run are made in, and the bound on the text
// waiting to be printed. A worker takes a buffer, renders into it and sends it to the printing
// thread, which gives it back once written: the texts of later files reuse its memory instead of
// faulting in fresh pages, and no text is copied on its way out.
//
// The printer writes in walk order, so a slow file holds up every text the other workers render
// after it; a report runs to several times the size of its sources, and without a bound that
// backlog alone would set the run's peak memory. So a worker starts an entry only while the text
// sent and not yet written stays within a budget, or when its entry is the next to print (which
// can always go on: nothing waits on a later entry). Thread-safe.
class TextBuffers {
 public:
  // The text sent and not yet written that lets workers start further entries: past it, only
  // the entry the printer waits for starts (the backlog then stops growing but for the texts of
  // the files in progress).
  static constexpr size_t kPendingBudget = size_t{64} << 20;
  // Buffers of at most this capacity, and at most this much in all, wait between files: more
  // only raises the peak memory of a run that prints much.
  static constexpr size_t kLargestKept = size_t{1} << 20;
  static constexpr size_t kSpareBudget = size_t{16} << 20;

  explicit TextBuffers(size_t pending_budget = kPendingBudget, size_t largest_kept = kLargestKept,
                       size_t spare_budget = kSpareBudget)
      : pending_budget_(pending_budget), largest_kept_(largest_kept), spare_budget_(spare_budget) {}

  std::string take() {
    std::lock_guard guard(lock_);
    if (spare_.empty()) return {};
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    spare_bytes_ -= buffer.capacity();
    return buffer;
  }

  // Before a worker processes the entry at walk position `index` (each position once, the
  // printer printing them in order).
  void wait_turn(size_t index) {
    std::unique_lock guard(lock_);
    if (pending_bytes_ <= pending_budget_ || index <= next_) return;
    ++waiting_;
    room_.wait(guard, [&] { return pending_bytes_ <= pending_budget_ || index <= next_; });
    --waiting_;
  }

  // A worker sends `text` to the printer (an empty text counts for nothing).
  void sent(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard guard(lock_);
    pending_bytes_ += text.capacity();
  }

  // The printer wrote `buffer`, as sent, or nothing (an empty buffer); `next` is the walk
  // position it prints next.
  void written(std::string buffer, size_t next) {
    bool wake = false;
    {
      std::lock_guard guard(lock_);
      if (!buffer.empty()) pending_bytes_ -= buffer.capacity();
      next_ = next;
      wake = waiting_ > 0;
      bool worth_keeping = buffer.capacity() > std::string().capacity() && buffer.capacity() <= largest_kept_;
      if (worth_keeping && spare_bytes_ + buffer.capacity() <= spare_budget_) {
        buffer.clear();
        spare_bytes_ += buffer.capacity();
        spare_.push_back(std::move(buffer));
      }
    }
    if (wake) room_.notify_all();
  }

 private:
  const size_t pending_budget_;
  const size_t largest_kept_;
  const size_t spare_budget_;
  std::mutex lock_;
  std::condition_variable room_;
  std::vector<std::string> spare_;
  size_t spare_bytes_ = 0;
  size_t pending_bytes_ = 0;
  size_t next_ = 0;
  size_t waiting_ = 0;
};

}  // namespace velin::cli
