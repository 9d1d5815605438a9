// Per-parse bump allocator for syntax tree nodes and their lists and strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

namespace velin::syntax {

/// Writes `message` and a newline to stderr and aborts: the syntax library's broken-invariant exit.
[[noreturn]] void fatal_invariant(std::string_view message);

/// An immutable string stored in an arena: a pointer to a u32 length followed by the bytes.
/// Eight bytes; the null value is an absent string (distinct from an empty one).
class ArenaString {
 public:
  constexpr ArenaString() = default;
  explicit ArenaString(const uint32_t* header) : header_(header) {}

  bool present() const { return header_ != nullptr; }
  std::string_view view() const {
    if (header_ == nullptr) return {};
    return {reinterpret_cast<const char*>(header_ + 1), *header_};
  }
  uint32_t size() const { return header_ == nullptr ? 0 : *header_; }
  bool operator==(std::string_view text) const { return present() && view() == text; }

 private:
  const uint32_t* header_ = nullptr;
};

/// A bump allocator over a chain of malloc'd chunks. Everything allocated from it is trivially
/// destructible and lives until the arena is destroyed; pointers stay valid when the arena moves.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& other) noexcept { take(other); }
  Arena& operator=(Arena&& other) noexcept;
  ~Arena();

  /// Sizes the next chunk for about `bytes` of allocations (a hint; no allocation happens now).
  /// Past the hinted chunk the arena grows by a sixteenth of the hint at a time instead of
  /// doubling, so that an estimate a little short does not reserve twice what the parse needs.
  void reserve_hint(size_t bytes) {
    next_chunk_size_ = bytes < kMinHintedChunk ? kMinHintedChunk : bytes;
    growth_ = next_chunk_size_ / 16 < kMinHintedChunk ? kMinHintedChunk : next_chunk_size_ / 16;
  }

  void* allocate(size_t size, size_t align) {
    uintptr_t at = (reinterpret_cast<uintptr_t>(cursor_) + (align - 1)) & ~(uintptr_t(align) - 1);
    if (cursor_ == nullptr || at + size > reinterpret_cast<uintptr_t>(limit_))
      return allocate_slow(size, align);
    cursor_ = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are trivially destructible");
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  /// Copies `count` objects into fresh arena storage; null for zero.
  template <class T>
  T* copy_array(const T* items, size_t count) {
    static_assert(std::is_trivially_copyable_v<T>, "arena arrays hold trivially copyable items");
    if (count == 0) return nullptr;
    T* out = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    std::memcpy(static_cast<void*>(out), items, sizeof(T) * count);
    return out;
  }

  /// Copies `text` into the arena. Strings fill each chunk from its top end, so that they never
  /// leave alignment padding between nodes.
  ArenaString copy_string(std::string_view text) {
    size_t size = (sizeof(uint32_t) + text.size() + 3) & ~size_t(3);
    if (cursor_ == nullptr || size > static_cast<size_t>(limit_ - cursor_)) return copy_string_slow(text);
    limit_ -= size;
    auto* header = reinterpret_cast<uint32_t*>(limit_);
    *header = static_cast<uint32_t>(text.size());
    if (!text.empty()) std::memcpy(header + 1, text.data(), text.size());
    return ArenaString(header);
  }

  /// Takes over every chunk of `other` (which becomes empty): their objects now live as long as this.
  void absorb(Arena&& other);

  /// A point to rewind to: everything allocated after it is released by `rewind`.
  struct Mark {
    void* chunk;
    char* cursor;
    char* limit;
    size_t used;
  };
  Mark mark() const { return {head_, cursor_, limit_, used_before_head_}; }
  void rewind(Mark mark);

  /// Bytes handed out (alignment padding included).
  size_t bytes_used() const;
  /// Bytes held in chunks.
  size_t bytes_reserved() const { return reserved_; }

 private:
  static constexpr size_t kMinChunk = 16 * 1024;
  static constexpr size_t kMinHintedChunk = 4 * 1024;
  static constexpr size_t kMaxChunk = 4 * 1024 * 1024;
  struct ChunkHeader;

  void* allocate_slow(size_t size, size_t align);
  ArenaString copy_string_slow(std::string_view text);
  void new_chunk(size_t at_least);
  void take(Arena& other);
  void release();

  ChunkHeader* head_ = nullptr;  // the chunk being filled; earlier chunks hang off it
  char* cursor_ = nullptr;  // nodes grow up from the chunk's start
  char* limit_ = nullptr;   // strings grow down from the chunk's end
  size_t used_before_head_ = 0;  // bytes handed out in chunks other than head_
  size_t reserved_ = 0;
  size_t next_chunk_size_ = kMinChunk;
  size_t growth_ = 0;  // the size of every chunk after a hinted one; 0: chunks double
};

}  // namespace velin::syntax
