#pragma once
// What an output and an input device share: the queue of headers, the thread
// that plays or fills them one after another and hands each back through the
// callback, reset (every queued header comes back, in order, marked done)
// and close. WaveOut and WaveIn add the stream they drive.
//
// A stream that fails (a start, write or read that does not succeed) is
// reported once through the failure notification; the device then leaves
// the stream alone and hands the queued headers back at the format's pace,
// unplayed or unfilled, until a reset, after which it tries the stream
// again. Since a stream gives up within kStreamStallLimit when its device
// hangs (sound_system.h), reset and close never wait longer than that.
//
// Thread safety: the public operations of the devices are called from one
// thread at a time (the GUI thread), never from a callback; the queue is
// guarded by the device's mutex, and callbacks run without it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/wave_format.h"
#include "platform/wave_device.h"

namespace quellix {

class DeviceThread {
 public:
  virtual ~DeviceThread() = default;
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  int prepare(WaveHeader* header);
  // DEVICE_STILL_PLAYING while the header is queued; a header that is not
  // prepared is left as it is.
  int unprepare(WaveHeader* header);
  // Every queued header comes back through the callback, in order, marked
  // done, before this returns; the stream stops at once.
  int reset();
  // DEVICE_STILL_PLAYING while headers are queued. Otherwise lets what was
  // played be heard, ends the thread (the close notification is its last
  // callback) and releases the stream; the device is then closed.
  int close();

  const WaveFormat& format() const { return format_; }
  // The last failure of the stream while streaming (DEVICE_OK if none); it
  // stays until another failure replaces it.
  int streamError() const;

 protected:
  struct Notifications {
    uint32_t opened;
    uint32_t done;
    uint32_t closed;
    uint32_t failed;
  };
  DeviceThread(const WaveFormat& format, WaveCallback callback, uintptr_t instance,
               Notifications notifications);
  // Subclasses call this from their destructor, so that the thread ends
  // before their stream goes: queued headers come back, then it closes.
  void shutDown();
  void startThread();

  // Queues a prepared header at the end, with no bytes recorded yet.
  int enqueue(WaveHeader* header);
  // Lets the thread take queued headers (or not), under the mutex.
  void setGate(bool open);
  bool isOpen() const;

  // The subclass's stream, driven only from the device thread.
  virtual int startStream() = 0;
  // Plays or fills `bytes` of the header's buffer (whole frames).
  virtual int transfer(WaveHeader* header, uint32_t bytes) = 0;
  // What a header that is handed back unplayed or unfilled after a failure
  // holds: an input buffer is silence with nothing recorded.
  virtual void skipTransfer(WaveHeader* header, uint32_t bytes) = 0;
  virtual bool streamDrained() = 0;
  virtual void stopStream() = 0;
  // Resetting also closes the gate of an input device (it must be started
  // again) and opens that of an output device (a reset device is not paused).
  virtual bool gateAfterReset() const = 0;

 private:
  void run();
  void returnQueued(std::unique_lock<std::mutex>& lock);
  void deliver(uint32_t message, WaveHeader* header);
  void finishStream();
  bool onDeviceThread() const;

  const WaveFormat format_;
  const WaveCallback callback_;
  const uintptr_t instance_;
  const Notifications notifications_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable resetDone_;
  WaveHeader* head_ = nullptr;
  WaveHeader* tail_ = nullptr;
  bool gate_ = false;
  bool resetRequested_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool streamRunning_ = false;  // device thread only
  int streamError_ = DEVICE_OK;
  bool failed_ = false;         // the stream failed; it is left alone until a reset
  std::thread thread_;
};

}  // namespace quellix
