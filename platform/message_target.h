#pragma once
// A window that receives messages: device callbacks post to it from their
// threads, and it handles them on the GUI thread in the order posted.

#include <cstdint>

namespace quellix {

struct Message {
  uint32_t id = 0;
  uintptr_t first = 0;
  uintptr_t second = 0;
};

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Any thread; never waits for the message to be handled and never
  // allocates. False when the message could not be queued.
  virtual bool post(const Message& message) = 0;
};

}  // namespace quellix
