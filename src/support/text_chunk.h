// A buffer of text written in place, whose room is never filled in advance.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace velin {

/// Text in a buffer of `capacity()` bytes, of which the first `size()` hold it. A writer writes
/// past `size()` into the room the buffer has, then sets the size to what it wrote: unlike a
/// `std::string`, whose room is filled with zeros before it may be written, the room costs
/// nothing until it is written. Growing the buffer copies the text only.
class TextChunk {
 public:
  TextChunk() = default;
  explicit TextChunk(std::string_view text) { append(text); }
  // A chunk moved from is empty and has no room, as a fresh one.
  TextChunk(TextChunk&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  TextChunk& operator=(TextChunk&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }

  void clear() { size_ = 0; }
  /// Room for `capacity` bytes in all, the text kept.
  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  /// The text is the first `size` bytes of the buffer, written already (at most the capacity).
  void set_size(size_t size) { size_ = size; }
  void append(std::string_view text) {
    if (capacity_ - size_ < text.size()) reserve(std::max(size_ + text.size(), 2 * capacity_));
    if (!text.empty()) std::memcpy(bytes_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace velin
