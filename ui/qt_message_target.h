#pragma once
// The main window's message target: posted messages wait in a fixed ring
// and an eventfd wakes the GUI thread's event loop, which hands them to the
// handler in the order posted. Posting never allocates and never waits for
// the GUI thread, so device threads may post while streaming.
//
// Thread safety: post() from any thread; the rest on the GUI thread.

#include <functional>

#include <QSocketNotifier>

#include "platform/message_queue.h"
#include "platform/message_target.h"

namespace quellix {

class QtMessageTarget final : public MessageTarget {
 public:
  using Handler = std::function<void(const Message&)>;

  QtMessageTarget();
  ~QtMessageTarget() override;
  QtMessageTarget(const QtMessageTarget&) = delete;
  QtMessageTarget& operator=(const QtMessageTarget&) = delete;

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  bool post(const Message& message) override;
  // Hands every waiting message to the handler now.
  void deliverPosted();
  size_t waiting() const { return queue_.size(); }

 private:
  MessageQueue queue_;
  int wake_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  Handler handler_;
};

}  // namespace quellix
