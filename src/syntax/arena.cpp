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
  growth_ = other.growth_;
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

void Arena::new_chunk(size_t at_least) {
  size_t want = next_chunk_size_;
  if (want < at_least) want = at_least;
  want = (want + 15) & ~size_t(15);  // both ends stay aligned
  auto* chunk = static_cast<ChunkHeader*>(std::malloc(sizeof(ChunkHeader) + want));
  if (chunk == nullptr) fatal_invariant("syntax arena: out of memory");
  if (head_ != nullptr) used_before_head_ = bytes_used();
  chunk->prev = head_;
  chunk->size = want;
  head_ = chunk;
  cursor_ = chunk->start();
  limit_ = cursor_ + want;
  reserved_ += want;
  if (growth_ != 0) {
    next_chunk_size_ = growth_;
    return;
  }
  size_t grown = next_chunk_size_ * 2;
  next_chunk_size_ =
      grown > kMaxChunk ? (next_chunk_size_ > kMaxChunk ? next_chunk_size_ : kMaxChunk) : grown;
}

void* Arena::allocate_slow(size_t size, size_t align) {
  new_chunk(size + align);
  return allocate(size, align);
}

ArenaString Arena::copy_string_slow(std::string_view text) {
  new_chunk(sizeof(uint32_t) + text.size() + 8);
  return copy_string(text);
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
  limit_ = mark.limit;
  used_before_head_ = mark.used;
}

size_t Arena::bytes_used() const {
  if (head_ == nullptr) return used_before_head_;
  return used_before_head_ + static_cast<size_t>(cursor_ - head_->start()) +
         static_cast<size_t>(head_->start() + head_->size - limit_);
}

}  // namespace velin::syntax
