/*
 * Checks that the channel delivers each item exactly once across threads, and that closing it ends
 * reception only after the queue has drained.
 */
#include "cli/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velin::cli {
namespace {

TEST(Channel, ManySendersThenClosed) {
  constexpr int kSenders = 4;
  constexpr int kEach = 1000;
  Channel<int> channel(kSenders);
  std::vector<std::jthread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&channel, s] {
      // Values are unique across senders: sender 2's item 5 is 2 * 1000 + 5 = 2005, so each slot
      // of `seen` must end at 1.
      for (int i = 0; i < kEach; ++i) channel.send(s * kEach + i);
      channel.close_sender();
    });
  }
  std::vector<int> seen(kSenders * kEach, 0);
  int received = 0;
  while (std::optional<int> item = channel.receive()) {
    ++seen[*item];
    ++received;
  }
  EXPECT_EQ(received, kSenders * kEach);
  for (int count : seen) EXPECT_EQ(count, 1);
  EXPECT_EQ(channel.receive(), std::nullopt);  // stays closed
}

TEST(Channel, ItemsSentBeforeClosingAreStillReceived) {
  Channel<std::string> channel(1);
  channel.send("a");
  channel.send("b");
  channel.close_sender();
  EXPECT_EQ(channel.receive(), "a");
  EXPECT_EQ(channel.receive(), "b");
  EXPECT_EQ(channel.receive(), std::nullopt);
}

}  // namespace
}  // namespace velin::cli
