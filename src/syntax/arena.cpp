#include "syntax/arena.h"

#include <cstdio>
#include <cstdlib>

namespace velin::syntax {

void fatal_invariant(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

struct Arena::ChunkHeader {
  ChunkHeader* prev;
  size_t size;  // bytes after the header
  char* start() { return reinterpret_cast<char*>(this + 1); }
};

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    release();
    take(other);
  }
  return *this;
}

Arena::~Arena() { release(); }

void Arena::take(Arena& other) {
  head_ = other.head_;
  cursor_ = other.cursor_;
  limit_ = other.limit_;
  used_before_head_ = other.used_before_head_;
  reserved_ = other.reserved_;
  next_chunk_size_ = other.next_chunk_size_;
  other.head_ = nullptr;
  other.cursor_ = other.limit_ = nullptr;
  other.used_before_head_ = other.reserved_ = 0;
}

void Arena::release() {
  for (ChunkHeader* chunk = head_; chunk != nullptr;) {
    ChunkHeader* prev = chunk->prev;
    std::free(chunk);
    chunk = prev;
  }
  head_ = nullptr;
  cursor_ = limit_ = nullptr;
  used_before_head_ = reserved_ = 0;
}

void* Arena::allocate_slow(size_t size, size_t align) {
  size_t want = next_chunk_size_;
  if (want < size + align) want = size + align;
  auto* chunk = static_cast<ChunkHeader*>(std::malloc(sizeof(ChunkHeader) + want));
  if (chunk == nullptr) fatal_invariant("syntax arena: out of memory");
  if (head_ != nullptr) used_before_head_ += static_cast<size_t>(cursor_ - head_->start());
  chunk->prev = head_;
  chunk->size = want;
  head_ = chunk;
  cursor_ = chunk->start();
  limit_ = cursor_ + want;
  reserved_ += want;
  size_t grown = next_chunk_size_ * 2;
  next_chunk_size_ = grown > kMaxChunk ? (next_chunk_size_ > kMaxChunk ? next_chunk_size_ : kMaxChunk) : grown;
  return allocate(size, align);
}

ArenaString Arena::copy_string(std::string_view text) {
  auto* header = static_cast<uint32_t*>(allocate(sizeof(uint32_t) + text.size(), alignof(uint32_t)));
  *header = static_cast<uint32_t>(text.size());
  if (!text.empty()) std::memcpy(header + 1, text.data(), text.size());
  return ArenaString(header);
}

void Arena::absorb(Arena&& other) {
  if (other.head_ == nullptr) return;
  if (head_ == nullptr) {
    take(other);
    return;
  }
  // Splice other's chunks below our head so that our head keeps filling.
  ChunkHeader* bottom = other.head_;
  while (bottom->prev != nullptr) bottom = bottom->prev;
  bottom->prev = head_->prev;
  head_->prev = other.head_;
  used_before_head_ += other.bytes_used();
  reserved_ += other.reserved_;
  other.head_ = nullptr;
  other.cursor_ = other.limit_ = nullptr;
  other.used_before_head_ = other.reserved_ = 0;
}

void Arena::rewind(Mark mark) {
  while (head_ != nullptr && head_ != mark.chunk) {
    ChunkHeader* prev = head_->prev;
    reserved_ -= head_->size;
    std::free(head_);
    head_ = prev;
  }
  if (head_ == nullptr) {
    cursor_ = limit_ = nullptr;
    used_before_head_ = 0;
    return;
  }
  cursor_ = mark.cursor;
  limit_ = head_->start() + head_->size;
  used_before_head_ = mark.used;
}

size_t Arena::bytes_used() const {
  return used_before_head_ + (head_ == nullptr ? 0 : static_cast<size_t>(cursor_ - head_->start()));
}

}  // namespace velin::syntax
