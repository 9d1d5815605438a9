#include "cli/text_buffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velin::cli {
namespace {

std::string text_of(size_t bytes) { return std::string(bytes, 'x'); }

TEST(TextBuffers, WorkersWaitWhileTheBacklogIsOverBudgetButTheNextToPrintNever) {
  TextBuffers buffers(/*pending_budget=*/100);
  std::string first = text_of(200);  // entry 1 sent while the printer waits for entry 0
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

TEST(TextBuffers, WrittenBuffersComeBackWithinTheirLimits) {
  TextBuffers buffers(/*pending_budget=*/100, /*largest_kept=*/1000, /*spare_budget=*/1500);
  for (size_t bytes : {600, 700, 5000, 800}) {
    std::string text = text_of(bytes);
    buffers.sent(text);
    buffers.written(std::move(text), 0);
  }
  buffers.written({}, 0);  // nothing printed leaves nothing worth keeping
  // 600 and 700 were kept; 5000 is too large to keep, 800 over the total.
  std::string reused = buffers.take();
  EXPECT_TRUE(reused.empty());
  EXPECT_GE(reused.capacity(), 700u);
  EXPECT_GE(buffers.take().capacity(), 600u);
  EXPECT_EQ(buffers.take().capacity(), std::string().capacity());  // none left
  buffers.wait_turn(5);  // nothing pending: no wait
}

}  // namespace
}  // namespace velin::cli
