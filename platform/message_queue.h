#pragma once
// A message target that keeps what is posted in a fixed ring until the
// owner takes it: the GUI's queue under the window, and the whole target in
// tests and tools, which pump it themselves.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/message_target.h"

namespace quellix {

class MessageQueue final : public MessageTarget {
 public:
  // Far more than the devices can have outstanding: two messages for each
  // of the 50 buffers and a stop.
  static constexpr size_t kCapacity = 4096;

  bool post(const Message& message) override;
  // Takes the oldest message, waiting up to `timeout` for one.
  bool take(Message* message, std::chrono::milliseconds timeout);
  bool tryTake(Message* message) { return take(message, std::chrono::milliseconds(0)); }
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::array<Message, kCapacity> ring_{};
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace quellix
