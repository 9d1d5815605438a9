// An unbounded multi-producer channel: senders never wait; the receiver waits until an item
// arrives or every sender is gone.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace velin::cli {

template <typename T>
class Channel {
 public:
  /// Open with `senders` senders; the channel closes when each has called `close_sender`.
  explicit Channel(int senders) : senders_(senders) {}

  void send(T item) {
    {
      std::lock_guard guard(lock_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  /// One sender is done.
  void close_sender() {
    {
      std::lock_guard guard(lock_);
      --senders_;
    }
    ready_.notify_all();
  }

  /// The next item, or nothing once the channel is empty and every sender is gone.
  std::optional<T> receive() {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return !items_.empty() || senders_ <= 0; });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<T> items_;
  int senders_;
};

}  // namespace velin::cli
