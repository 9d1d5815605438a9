// A cell filled at most once, safe to fill from racing threads.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace velin {

/// Starts empty; `get_or_init` builds the value on first use, exactly once even when several
/// threads race on it; afterwards readers take no lock. Moving a cell is only allowed while no
/// other thread uses it (the owner hands a whole model over to the next stage).
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;
  OnceCell(OnceCell&& other) noexcept : value_(std::move(other.value_)) {
    ready_.store(value_.has_value(), std::memory_order_relaxed);
    other.reset();
  }
  OnceCell& operator=(OnceCell&& other) noexcept {
    value_ = std::move(other.value_);
    ready_.store(value_.has_value(), std::memory_order_relaxed);
    other.reset();
    return *this;
  }

  /// The value, building it with `make()` when the cell is empty.
  template <class F>
  const T& get_or_init(F&& make) const {
    if (ready_.load(std::memory_order_acquire)) return *value_;
    std::lock_guard guard(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      value_.emplace(make());
      ready_.store(true, std::memory_order_release);
    }
    return *value_;
  }

  /// The value when built, else null.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  /// Puts `value` in an empty cell; returns false (and drops `value`) when it was already full.
  bool set(T value) {
    std::lock_guard guard(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }

  /// Takes the value out, leaving the cell empty. Only for the cell's sole user.
  std::optional<T> take() {
    std::optional<T> out = std::move(value_);
    reset();
    return out;
  }

 private:
  void reset() {
    value_.reset();
    ready_.store(false, std::memory_order_relaxed);
  }

  mutable std::mutex mutex_;
  mutable std::optional<T> value_;
  mutable std::atomic<bool> ready_{false};
};

}  // namespace velin
