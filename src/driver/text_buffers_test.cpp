#include "driver/text_buffers.h"

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velin::driver {
namespace {

// A text of one chunk of `bytes` bytes.
ChunkedText text_of(size_t bytes) {
  ChunkedText text;
  text.emplace_back(std::string(bytes, 'x'));
  return text;
}

TEST(TextBuffers, WorkersWaitWhileTheBacklogIsOverBudgetButTheNextToPrintNever) {
  TextBuffers buffers(/*pending_budget=*/100);
  ChunkedText first = text_of(200);  // entry 1 sent while the printer waits for entry 0
  buffers.sent(first);
  buffers.wait_turn(0);  // the entry the printer waits for starts at once

  std::atomic<bool> started = false;
  std::jthread later([&] {
    buffers.wait_turn(2);
    started = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(started);  // over budget and not next

  buffers.written({}, 1);  // entry 0 printed nothing; entry 1 is next, still held
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(started);

  buffers.written(std::move(first), 2);  // the backlog is gone
  later.join();
  EXPECT_TRUE(started);
}

// Several workers wait over budget: the printer reaching one's entry starts that one alone,
// and the backlog going starts the rest.
TEST(TextBuffers, OnlyTheWaitersThatMayStartGoOn) {
  TextBuffers buffers(/*pending_budget=*/100);
  ChunkedText held = text_of(200);  // sent for entry 9, started early, while the printer waits for entry 0
  buffers.sent(held);
  constexpr size_t kFirst = 2;
  constexpr size_t kWaiters = 3;
  std::array<std::atomic<bool>, kWaiters> started{};
  std::vector<std::jthread> waiters;
  for (size_t i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      buffers.wait_turn(kFirst + i);
      started[i] = true;
    });
  }
  auto started_now = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<bool> now;
    for (const auto& flag : started)
      now.push_back(flag);
    return now;
  };
  EXPECT_EQ(started_now(), std::vector<bool>({false, false, false}));

  buffers.written({}, 1);  // entry 0 printed nothing
  EXPECT_EQ(started_now(), std::vector<bool>({false, false, false}));

  buffers.written({}, 2);  // entry 1 printed nothing: the first waiter's entry is next
  EXPECT_EQ(started_now(), std::vector<bool>({true, false, false}));

  buffers.written(std::move(held), 2);  // the backlog is gone
  for (std::jthread& waiter : waiters)
    waiter.join();
  EXPECT_EQ(started_now(), std::vector<bool>({true, true, true}));
}

// Past the budget the entries within the lookahead of the next to print start at once, the ones
// beyond it as the printer comes near: a backlog held by large files started early (printed only
// once every entry before them is) keeps every worker busy instead of one.
TEST(TextBuffers, EntriesWithinTheLookaheadStartPastTheBudget) {
  TextBuffers buffers(/*pending_budget=*/100, TextBuffers::kLargestKept, TextBuffers::kSpareBudget,
                      /*lookahead=*/3);
  ChunkedText held = text_of(200);  // sent for entry 40, started early, while the printer waits for entry 0
  buffers.sent(held);
  buffers.wait_turn(0);
  buffers.wait_turn(1);
  buffers.wait_turn(2);

  std::atomic<bool> started = false;
  std::jthread beyond([&] {
    buffers.wait_turn(3);
    started = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(started);  // over budget and three past the next

  buffers.written({}, 1);  // entry 0 printed nothing: entry 3 is within the lookahead now
  beyond.join();
  EXPECT_TRUE(started);
}

// The texts of files started early hold back further early starts, not the entries in walk
// order before them (which must all be done before those texts can be printed); once printed
// they count for nothing.
TEST(TextBuffers, TextsOfEarlyStartsHoldBackOnlyEarlyStarts) {
  TextBuffers buffers(/*pending_budget=*/100);
  ChunkedText early = text_of(200);  // entry 9, started early, while the printer waits for entry 0
  buffers.sent(early, 9, /*early=*/true);
  EXPECT_FALSE(buffers.has_room());
  buffers.wait_turn(4);  // not next, yet starts: only the early text is over the budget

  ChunkedText late = text_of(200);  // entry 4 done: now the backlog in walk order is over budget
  buffers.sent(late, 4, /*early=*/false);
  std::atomic<bool> started = false;
  std::jthread waiter([&] {
    buffers.wait_turn(5);
    started = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(started);

  buffers.written(std::move(late), 5);  // entries 0 to 4 printed
  waiter.join();
  EXPECT_TRUE(started);
  EXPECT_FALSE(buffers.has_room());  // the early text is still to print
  buffers.written(std::move(early), 10);
  EXPECT_TRUE(buffers.has_room());
}

TEST(TextBuffers, WrittenBuffersComeBackWithinTheirLimits) {
  TextBuffers buffers(/*pending_budget=*/100, /*largest_kept=*/1000, /*spare_budget=*/1500);
  for (size_t bytes : {600, 700, 5000, 800}) {
    ChunkedText text = text_of(bytes);
    buffers.sent(text);
    buffers.written(std::move(text), 0);
  }
  buffers.written({}, 0);  // nothing printed leaves nothing worth keeping
  // 600 and 700 were kept; 5000 is too large to keep, 800 over the total.
  TextChunk reused = buffers.take();
  EXPECT_TRUE(reused.empty());
  EXPECT_GE(reused.capacity(), 700u);
  EXPECT_GE(buffers.take().capacity(), 600u);
  EXPECT_EQ(buffers.take().capacity(), TextBuffers::kChunkBytes);  // none left: a fresh chunk
  buffers.wait_turn(5);                                            // nothing pending: no wait
}

// Pieces fill a chunk until less than the room for a further one is left, a piece larger than
// a chunk grows its chunk alone, and the chunks in order hold the pieces in order.
TEST(TextBuffers, FillSpreadsPiecesOverChunksInOrder) {
  struct Case {
    std::vector<size_t> pieces;
    size_t chunks;
  };
  constexpr size_t kChunk = TextBuffers::kChunkBytes;
  const std::vector<Case> cases = {
      {{}, 0},
      {{10}, 1},
      {std::vector<size_t>(62, 1000), 1},  // 62,000 bytes leave 3,536 of 65,536: full
      {std::vector<size_t>(63, 1000), 2},
      {{100, 3 * kChunk, 100}, 2},  // the large piece grows the first chunk, which is then full
      {{kChunk - TextBuffers::kChunkRoom, 1}, 1},  // exactly the room left: one more piece
      {{kChunk - TextBuffers::kChunkRoom + 1, 1}, 2},
  };
  for (const Case& c : cases) {
    TextBuffers buffers;
    std::vector<std::string> pieces;
    std::string whole;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      pieces.emplace_back(c.pieces[i], static_cast<char>('a' + i % 26));
      whole += pieces.back();
    }
    auto one_piece = [](TextChunk& chunk, std::span<const std::string> rest) {
      chunk.append(rest.front());
      return size_t{1};
    };
    ChunkedText text;
    buffers.fill(text, pieces, one_piece, [](ChunkedText&) {});
    std::string joined;
    for (const TextChunk& chunk : text)
      joined += chunk.view();
    EXPECT_EQ(text.size(), c.chunks) << c.pieces.size() << " pieces";
    EXPECT_EQ(joined, whole);
    // Chunks taken out as they fill, and the rest after them, hold the pieces in order.
    ChunkedText rest;
    std::string taken;
    size_t full_chunks = 0;
    buffers.fill(rest, pieces, one_piece, [&](ChunkedText& full) {
      for (const TextChunk& chunk : full) {
        EXPECT_LT(chunk.capacity() - chunk.size(), TextBuffers::kChunkRoom);
        taken += chunk.view();
        ++full_chunks;
      }
      full.clear();
    });
    for (const TextChunk& chunk : rest)
      taken += chunk.view();
    EXPECT_EQ(full_chunks + rest.size(), c.chunks);
    EXPECT_EQ(taken, whole);
  }
}

TEST(TextBuffers, AChunkGivenBackIsTakenAgain) {
  TextBuffers buffers;
  TextChunk chunk = buffers.take();
  const char* memory = chunk.data();
  buffers.give_back(std::move(chunk));
  EXPECT_EQ(buffers.take().data(), memory);
}

}  // namespace
}  // namespace velin::driver
