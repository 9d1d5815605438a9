// Rendezvous channels: a channel that holds no messages. A send waits until the receiver has
// taken the message, so a sender never runs ahead of its receiver by more than the one message
// in hand. Either end going away disconnects the channel: sends fail once the receiver is gone,
// and a receive reports disconnection once every sender is gone and nothing is on offer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velin::server::lsp {

/// How a receive ended.
enum class ReceiveStatus : uint8_t { kMessage, kTimedOut, kDisconnected };

template <class T>
struct Received {
  ReceiveStatus status = ReceiveStatus::kDisconnected;
  std::optional<T> message;  // present exactly for kMessage
};

namespace rendezvous_detail {

template <class T>
struct State {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<T> slot;  // the message on offer
  uint64_t offered = 0;   // tickets handed to senders, in offer order
  uint64_t taken = 0;     // messages the receiver has taken
  int senders = 1;
  bool receiver_alive = true;
};

}  // namespace rendezvous_detail

template <class T>
class RendezvousReceiver;

/// The sending end. Copies share the channel; the channel disconnects when the last copy is
/// destroyed or closed.
template <class T>
class RendezvousSender {
 public:
  RendezvousSender() = default;
  RendezvousSender(const RendezvousSender& other) : state_(other.state_) { attach(); }
  RendezvousSender(RendezvousSender&& other) noexcept : state_(std::move(other.state_)) {}
  RendezvousSender& operator=(RendezvousSender other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~RendezvousSender() { close(); }

  /// Hands `message` to the receiver, waiting until it takes it. False when the receiver is
  /// gone (before or while waiting); the message is then dropped.
  [[nodiscard]] bool send(T message) {
    if (!state_) return false;
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return !state_->slot || !state_->receiver_alive; });
    if (!state_->receiver_alive) return false;
    state_->slot = std::move(message);
    const uint64_t ticket = ++state_->offered;
    state_->changed.notify_all();
    state_->changed.wait(guard, [&] { return state_->taken >= ticket || !state_->receiver_alive; });
    if (state_->taken >= ticket) return true;
    state_->slot.reset();
    return false;
  }

  /// Releases this end now (as its destructor would).
  void close() {
    if (!state_) return;
    {
      std::lock_guard guard(state_->lock);
      --state_->senders;
    }
    state_->changed.notify_all();
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<RendezvousSender<U>, RendezvousReceiver<U>> rendezvous_channel();
  explicit RendezvousSender(std::shared_ptr<rendezvous_detail::State<T>> state) : state_(std::move(state)) {}
  void attach() {
    if (!state_) return;
    std::lock_guard guard(state_->lock);
    ++state_->senders;
  }
  std::shared_ptr<rendezvous_detail::State<T>> state_;
};

/// The receiving end; one per channel.
template <class T>
class RendezvousReceiver {
 public:
  RendezvousReceiver() = default;
  RendezvousReceiver(RendezvousReceiver&&) noexcept = default;
  RendezvousReceiver& operator=(RendezvousReceiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  RendezvousReceiver(const RendezvousReceiver&) = delete;
  RendezvousReceiver& operator=(const RendezvousReceiver&) = delete;
  ~RendezvousReceiver() { close(); }

  /// The next message, waiting as long as it takes; kDisconnected once every sender is gone.
  Received<T> receive() { return receive_until(std::nullopt); }

  /// Like `receive`, giving up with kTimedOut after `timeout`.
  Received<T> receive_for(std::chrono::steady_clock::duration timeout) {
    return receive_until(std::chrono::steady_clock::now() + timeout);
  }

  /// Releases this end now: waiting and later senders fail.
  void close() {
    if (!state_) return;
    {
      std::lock_guard guard(state_->lock);
      state_->receiver_alive = false;
    }
    state_->changed.notify_all();
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<RendezvousSender<U>, RendezvousReceiver<U>> rendezvous_channel();
  explicit RendezvousReceiver(std::shared_ptr<rendezvous_detail::State<T>> state)
      : state_(std::move(state)) {}

  Received<T> receive_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!state_) return {};
    std::unique_lock guard(state_->lock);
    auto ready = [&] { return state_->slot.has_value() || state_->senders <= 0; };
    if (deadline) {
      if (!state_->changed.wait_until(guard, *deadline, ready)) return {.status = ReceiveStatus::kTimedOut};
    } else {
      state_->changed.wait(guard, ready);
    }
    if (!state_->slot) return {};
    Received<T> received{.status = ReceiveStatus::kMessage, .message = std::move(state_->slot)};
    state_->slot.reset();
    ++state_->taken;
    state_->changed.notify_all();
    return received;
  }

  std::shared_ptr<rendezvous_detail::State<T>> state_;
};

/// A new channel: its one sender (copy it for more) and its receiver.
template <class T>
std::pair<RendezvousSender<T>, RendezvousReceiver<T>> rendezvous_channel() {
  auto state = std::make_shared<rendezvous_detail::State<T>>();
  return {RendezvousSender<T>(state), RendezvousReceiver<T>(state)};
}

}  // namespace velin::server::lsp
