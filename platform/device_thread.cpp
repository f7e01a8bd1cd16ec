#include "platform/device_thread.h"

#include <chrono>

#include "platform/sound_system.h"

namespace quellix {

namespace {

// How often an idle, still running output stream is asked whether it has
// played everything, and how long closing waits for that at most: longer
// than a stream may stall, so that a hung stream has said so (and no longer
// waits for its device when stopped) before closing gives up on it.
constexpr auto kDrainPoll = std::chrono::milliseconds(5);
constexpr auto kDrainLimit = kStreamStallLimit + std::chrono::seconds(1);

// Sleeps as long as `bytes` would take to play in `format`.
void keepPace(const WaveFormat& format, uint32_t bytes) {
  if (format.avgBytesPerSec == 0) return;
  std::this_thread::sleep_for(
      std::chrono::microseconds(static_cast<int64_t>(bytes) * 1000000 / format.avgBytesPerSec));
}

}  // namespace

DeviceThread::DeviceThread(const WaveFormat& format, WaveCallback callback, uintptr_t instance,
                           Notifications notifications)
    : format_(format), callback_(callback), instance_(instance), notifications_(notifications) {}

void DeviceThread::startThread() { thread_ = std::thread([this] { run(); }); }

bool DeviceThread::onDeviceThread() const { return std::this_thread::get_id() == thread_.get_id(); }

bool DeviceThread::isOpen() const {
  std::lock_guard lock(mutex_);
  return !closed_ && !closing_;
}

int DeviceThread::streamError() const {
  std::lock_guard lock(mutex_);
  return streamError_;
}

int DeviceThread::prepare(WaveHeader* header) {
  if (header == nullptr || header->data == nullptr) return DEVICE_INVALID_PARAM;
  std::lock_guard lock(mutex_);
  if (closed_) return DEVICE_INVALID_HANDLE;
  header->flags.fetch_or(kHeaderPrepared, std::memory_order_relaxed);
  return DEVICE_OK;
}

int DeviceThread::unprepare(WaveHeader* header) {
  if (header == nullptr) return DEVICE_INVALID_PARAM;
  std::lock_guard lock(mutex_);
  if (closed_) return DEVICE_INVALID_HANDLE;
  if (header->flags.load(std::memory_order_relaxed) & kHeaderQueued) return DEVICE_STILL_PLAYING;
  header->flags.fetch_and(~kHeaderPrepared, std::memory_order_relaxed);
  return DEVICE_OK;
}

int DeviceThread::enqueue(WaveHeader* header) {
  if (header == nullptr || header->data == nullptr) return DEVICE_INVALID_PARAM;
  std::lock_guard lock(mutex_);
  if (closed_) return DEVICE_INVALID_HANDLE;
  uint32_t flags = header->flags.load(std::memory_order_relaxed);
  if (!(flags & kHeaderPrepared)) return DEVICE_UNPREPARED;
  if (flags & kHeaderQueued) return DEVICE_STILL_PLAYING;
  header->flags.store((flags & ~kHeaderDone) | kHeaderQueued, std::memory_order_relaxed);
  header->bytesRecorded = 0;
  header->next = nullptr;
  if (tail_ != nullptr) {
    tail_->next = header;
  } else {
    head_ = header;
  }
  tail_ = header;
  wake_.notify_one();
  return DEVICE_OK;
}

void DeviceThread::setGate(bool open) {
  std::lock_guard lock(mutex_);
  gate_ = open;
  wake_.notify_one();
}

int DeviceThread::reset() {
  if (onDeviceThread()) return DEVICE_ERROR;  // would wait for itself
  std::unique_lock lock(mutex_);
  if (closed_) return DEVICE_INVALID_HANDLE;
  resetRequested_ = true;
  wake_.notify_one();
  resetDone_.wait(lock, [this] { return !resetRequested_; });
  return DEVICE_OK;
}

int DeviceThread::close() {
  if (onDeviceThread()) return DEVICE_ERROR;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return DEVICE_INVALID_HANDLE;
    if (head_ != nullptr) return DEVICE_STILL_PLAYING;
    closing_ = true;
    wake_.notify_one();
  }
  thread_.join();
  std::lock_guard lock(mutex_);
  closed_ = true;
  return DEVICE_OK;
}

void DeviceThread::shutDown() {
  if (!thread_.joinable()) return;
  if (close() == DEVICE_STILL_PLAYING) {
    reset();
    close();
  }
}

void DeviceThread::deliver(uint32_t message, WaveHeader* header) {
  if (callback_ != nullptr) callback_(this, message, instance_, header);
}

// Hands back every queued header, in order; called on the device thread with
// the lock held, which it releases around each callback. A header's link is
// read before its callback, after which its owner may queue it again.
void DeviceThread::returnQueued(std::unique_lock<std::mutex>& lock) {
  WaveHeader* header = head_;
  head_ = tail_ = nullptr;
  while (header != nullptr) {
    WaveHeader* next = header->next;
    uint32_t flags = header->flags.load(std::memory_order_relaxed);
    header->flags.store((flags & ~kHeaderQueued) | kHeaderDone, std::memory_order_relaxed);
    lock.unlock();
    deliver(notifications_.done, header);
    lock.lock();
    header = next;
  }
}

void DeviceThread::finishStream() {
  if (!streamRunning_) return;
  auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
  while (!streamDrained() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kDrainPoll);
  }
  stopStream();
  streamRunning_ = false;
}

void DeviceThread::run() {
  deliver(notifications_.opened, nullptr);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (resetRequested_) {
      if (streamRunning_) {
        stopStream();
        streamRunning_ = false;
      }
      returnQueued(lock);
      gate_ = gateAfterReset();
      failed_ = false;
      resetRequested_ = false;
      resetDone_.notify_all();
      continue;
    }
    if (closing_) break;

    if (head_ != nullptr && gate_) {
      WaveHeader* header = head_;
      uint32_t bytes = header->bufferLength - header->bufferLength % (format_.blockAlign ? format_.blockAlign : 1);
      const bool failedBefore = failed_;
      lock.unlock();
      int result = DEVICE_OK;
      if (failedBefore) {
        // A failed stream is not tried again before a reset: the buffer comes
        // back at the pace of a working device, so that the owner's
        // refilling does not spin while its stop is on the way.
        skipTransfer(header, bytes);
        keepPace(format_, bytes);
      } else {
        if (!streamRunning_) {
          result = startStream();
          streamRunning_ = result == DEVICE_OK;
        }
        if (result == DEVICE_OK) result = transfer(header, bytes);
        if (result != DEVICE_OK) {
          if (streamRunning_) stopStream();
          streamRunning_ = false;
          skipTransfer(header, bytes);
          keepPace(format_, bytes);
        }
      }
      lock.lock();
      const bool report = result != DEVICE_OK;
      if (report) {
        streamError_ = result;
        failed_ = true;
      }
      head_ = header->next;
      if (head_ == nullptr) tail_ = nullptr;
      uint32_t flags = header->flags.load(std::memory_order_relaxed);
      header->flags.store((flags & ~kHeaderQueued) | kHeaderDone, std::memory_order_relaxed);
      lock.unlock();
      if (report) deliver(notifications_.failed, nullptr);
      deliver(notifications_.done, header);
      lock.lock();
      continue;
    }

    if (streamRunning_) {
      // Nothing to play: once everything written has been heard, stop the
      // stream, so that the device does not run on empty.
      if (wake_.wait_for(lock, kDrainPoll) == std::cv_status::timeout && head_ == nullptr &&
          !resetRequested_ && !closing_) {
        lock.unlock();
        bool drained = streamDrained();
        lock.lock();
        if (drained && head_ == nullptr && !resetRequested_) {
          stopStream();
          streamRunning_ = false;
        }
      }
      continue;
    }
    wake_.wait(lock);
  }
  lock.unlock();
  finishStream();
  deliver(notifications_.closed, nullptr);
}

}  // namespace quellix
