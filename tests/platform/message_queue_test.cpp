// The plain message queue: order, a full ring, waiting for a message.

#include <gtest/gtest.h>

#include <thread>

#include "platform/message_queue.h"

namespace quellix {
namespace {

TEST(MessageQueue, KeepsTheOrderAndRefusesWhenFull) {
  MessageQueue queue;
  for (size_t i = 0; i < MessageQueue::kCapacity; ++i) {
    // The index travels in the message, so that the order can be checked when it is taken out.
    ASSERT_TRUE(queue.post({1280, i, 0}));
  }
  EXPECT_FALSE(queue.post({1281, 0, 0}));
  Message m;
  ASSERT_TRUE(queue.tryTake(&m));
  EXPECT_EQ(m.first, 0u);
  EXPECT_TRUE(queue.post({1281, 99, 0}));  // room again, at the end
  // Message 0 is already out; the late one has to come after all of these.
  for (size_t i = 1; i < MessageQueue::kCapacity; ++i) {
    ASSERT_TRUE(queue.tryTake(&m));
    ASSERT_EQ(m.first, i);
  }
  ASSERT_TRUE(queue.tryTake(&m));
  EXPECT_EQ(m.id, 1281u);
  EXPECT_FALSE(queue.tryTake(&m));
}

TEST(MessageQueue, TakeWaitsForAPostFromAnotherThread) {
  MessageQueue queue;
  std::thread poster([&] {
    // The pause makes it likely that the other thread is already waiting. The 30 seconds there are
    // only an upper bound, so a missed wake-up fails instead of hanging.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.post({1282, 7, 8});
  });
  Message m;
  ASSERT_TRUE(queue.take(&m, std::chrono::seconds(30)));
  EXPECT_EQ(m.id, 1282u);
  EXPECT_EQ(m.second, 8u);
  poster.join();
}

}  // namespace
}  // namespace quellix
