/*
 * Posters and the taker meet under one mutex: a post fills the slot behind the newest message, and
 * a condition variable wakes a waiting take.
 */
#include "platform/message_queue.h"

namespace quellix {

bool MessageQueue::post(const Message& message) {
  {
    std::lock_guard lock(mutex_);
    if (count_ == kCapacity) return false;
    // With first_ 4095 and count_ 2 this is slot 4097 % 4096 = 1.
    ring_[(first_ + count_) % kCapacity] = message;
    ++count_;
  }
  posted_.notify_one();
  return true;
}

bool MessageQueue::take(Message* message, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!posted_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
  *message = ring_[first_];
  first_ = (first_ + 1) % kCapacity;
  --count_;
  return true;
}

size_t MessageQueue::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace quellix
