#include "ui/qt_message_target.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quellix {

QtMessageTarget::QtMessageTarget() {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ >= 0) {
    notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { deliverPosted(); });
  }
}

QtMessageTarget::~QtMessageTarget() {
  delete notifier_;
  if (wake_ >= 0) ::close(wake_);
}

bool QtMessageTarget::post(const Message& message) {
  if (wake_ < 0 || !queue_.post(message)) return false;
  const uint64_t one = 1;
  // A full counter still wakes the reader; nothing is lost from the ring.
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  return true;
}

void QtMessageTarget::deliverPosted() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
  // Only what is waiting now: a handler that posts again is served by the
  // next wake-up, and a nested event loop inside a handler may take some.
  for (size_t n = queue_.size(); n > 0; --n) {
    Message message;
    if (!queue_.tryTake(&message)) break;
    if (handler_) handler_(message);
  }
}

}  // namespace quellix
