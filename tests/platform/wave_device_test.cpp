// The device core on the virtual devices: headers come back in order on the
// device's thread, reset returns everything queued, and the header rules
// (prepared before queued, never queued twice, not unprepared or closed
// while queued) hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/virtual_sound.h"
#include "platform/wave_in.h"
#include "platform/wave_out.h"
#include "tests/audio/file_test_support.h"

namespace quellix::test {
namespace {

// Opens output and input devices on a virtual sound system, queues headers on them and compares
// what comes back with what went in. Where a test needs notifications, it passes the address of a
// CallbackLog as the instance value; the device's thread appends to that log while the test polls
// it through waitFor. Pool supplies the buffers and numbers them, so the order of the logged user
// values is the order of return. The log and the pool are declared before the device pointer and
// so outlive the device, which writes to both.
const WaveFormat kFormat = makePcmFormat(8000, 1, 8);

// What the callback saw, in order.
struct CallbackLog {
  // Held for each append and by buffers(), because the device's thread may still be adding entries
  // while the test polls.
  std::mutex mutex;
  std::vector<uint32_t> messages;
  std::vector<uintptr_t> users;  // of the buffer notifications
  // Grows in step with users: entry k of both vectors comes from the same notification.
  std::vector<uint32_t> recorded;
  bool onCallerThread = false;
  // Taken when the log is constructed, so the log has to be created on the thread that drives the
  // device.
  std::thread::id caller = std::this_thread::get_id();

  // Static, so that it converts to a plain function pointer; the log travels as an integer in
  // instance and is cast back here.
  static void callback(const void*, uint32_t message, uintptr_t instance, WaveHeader* header) {
    auto* log = reinterpret_cast<CallbackLog*>(instance);
    std::lock_guard lock(log->mutex);
    log->messages.push_back(message);
    if (std::this_thread::get_id() == log->caller) log->onCallerThread = true;
    // Opened, closed and failed notices carry no header, so they appear in messages but leave
    // users and recorded alone.
    if (header != nullptr) {
      log->users.push_back(header->user);
      log->recorded.push_back(header->bytesRecorded);
    }
  }
  size_t buffers() {
    std::lock_guard lock(mutex);
    return users.size();
  }
};

// Eight 400-byte buffers cut from one block: header 3 starts at byte 1200. At kFormat's 8000 bytes
// a second each lasts 50 ms. The headers point into the pool itself, so it must stay in place
// while a device holds them.
struct Pool {
  std::array<uint8_t, 8 * 400> memory{};
  std::array<WaveHeader, 8> headers;
  Pool() {
    for (size_t i = 0; i < headers.size(); ++i) {
      headers[i].data = memory.data() + 400 * i;
      headers[i].bufferLength = 400;
      headers[i].user = i;
    }
  }
};

// Polls once a millisecond and has no time limit, so ask for a number that will be reached. The
// count runs from the log's creation: after eight returns, waiting for one more means asking for
// nine.
void waitFor(CallbackLog& log, size_t buffers) {
  while (log.buffers() < buffers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(WaveDevice, OutputPlaysInOrderOnItsOwnThread) {
  TempDir dir;
  auto sound = openVirtualSoundSystem({true, dir.file("out.wav"), ""});
  CallbackLog log;
  Pool pool;
  std::unique_ptr<WaveOut> out;
  ASSERT_EQ(WaveOut::open(*sound, kWaveMapper, kFormat, CallbackLog::callback,
                          reinterpret_cast<uintptr_t>(&log), &out),
            DEVICE_OK);
  // Each buffer holds its own index, so a byte in the output file tells which buffer it came from.
  for (size_t i = 0; i < pool.headers.size(); ++i) std::fill_n(pool.headers[i].data, 400, uint8_t(i));
  for (WaveHeader& h : pool.headers) {
    ASSERT_EQ(out->prepare(&h), DEVICE_OK);
    ASSERT_EQ(out->write(&h), DEVICE_OK);
  }
  // Unprepare and close refuse while a header is queued, so all eight must be back first.
  waitFor(log, 8);
  for (WaveHeader& h : pool.headers) {
    // Coming back sets done and leaves prepared set; unprepare then clears prepared alone.
    EXPECT_EQ(h.flags.load(), kHeaderDone | kHeaderPrepared);
    EXPECT_EQ(out->unprepare(&h), DEVICE_OK);
    EXPECT_EQ(h.flags.load(), kHeaderDone);
  }
  // Closing comes before the log and file checks, since the closed message has to be the last one
  // logged.
  ASSERT_EQ(out->close(), DEVICE_OK);
  EXPECT_EQ(log.users, (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(log.messages.front(), kOutputOpened);
  EXPECT_EQ(log.messages.back(), kOutputClosed);
  EXPECT_FALSE(log.onCallerThread);
  Bytes played = readFile(dir.file("out.wav"));
  // A 44-byte WAVE header, then 8 * 400 bytes of samples.
  ASSERT_EQ(played.size(), 44u + 3200);
  // Byte 1250 of the samples, for example, must be 1250 / 400 = 3, the fill value of the fourth
  // buffer.
  for (size_t i = 0; i < 3200; ++i) ASSERT_EQ(played[44 + i], i / 400) << i;
  // The object outlives close, but refuses further work.
  EXPECT_EQ(out->write(&pool.headers[0]), DEVICE_INVALID_HANDLE);
}

TEST(WaveDevice, HeaderRules) {
  auto sound = openVirtualSoundSystem({false, "", ""});  // real-time: buffers stay queued a while
  CallbackLog log;
  Pool pool;
  std::unique_ptr<WaveOut> out;
  ASSERT_EQ(WaveOut::open(*sound, 0, kFormat, CallbackLog::callback, reinterpret_cast<uintptr_t>(&log), &out),
            DEVICE_OK);
  WaveHeader& h = pool.headers[0];
  EXPECT_EQ(out->write(&h), DEVICE_UNPREPARED);
  EXPECT_EQ(out->prepare(nullptr), DEVICE_INVALID_PARAM);
  ASSERT_EQ(out->prepare(&h), DEVICE_OK);
  ASSERT_EQ(out->write(&h), DEVICE_OK);  // 50 ms at 8000 bytes a second
  // This and the next two calls must run within the 50 ms the buffer plays; after that the header
  // is no longer queued and the answers change.
  EXPECT_EQ(out->write(&h), DEVICE_STILL_PLAYING);
  EXPECT_EQ(out->unprepare(&h), DEVICE_STILL_PLAYING);
  EXPECT_EQ(out->close(), DEVICE_STILL_PLAYING);
  waitFor(log, 1);
  EXPECT_EQ(out->unprepare(&h), DEVICE_OK);
  EXPECT_EQ(out->unprepare(&h), DEVICE_OK) << "a header that is not prepared is left alone";
  EXPECT_EQ(out->close(), DEVICE_OK);
  EXPECT_EQ(log.users.size(), 1u);
}

TEST(WaveDevice, ResetReturnsEverythingQueuedInOrder) {
  auto sound = openVirtualSoundSystem({false, "", ""});
  CallbackLog log;
  Pool pool;
  std::unique_ptr<WaveOut> out;
  ASSERT_EQ(WaveOut::open(*sound, 0, kFormat, CallbackLog::callback, reinterpret_cast<uintptr_t>(&log), &out),
            DEVICE_OK);
  ASSERT_EQ(out->pause(), DEVICE_OK);  // nothing plays: all eight stay queued
  for (WaveHeader& h : pool.headers) {
    out->prepare(&h);
    out->write(&h);
  }
  // Gives the device's thread time to return a buffer wrongly; without the pause the count could
  // be zero merely because the thread had not run yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.buffers(), 0u) << "paused";
  ASSERT_EQ(out->reset(), DEVICE_OK);
  // Back before reset returned, in order, done and no longer queued.
  EXPECT_EQ(log.users, (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Prepared survives the reset, which is why the first header can be written again below without
  // another prepare.
  for (WaveHeader& h : pool.headers) EXPECT_EQ(h.flags.load(), kHeaderDone | kHeaderPrepared);
  // A reset device is no longer paused.
  out->write(&pool.headers[0]);
  // Eight returned by the reset plus the one written after it.
  waitFor(log, 9);
  EXPECT_EQ(out->close(), DEVICE_OK);
}

TEST(WaveDevice, InputFillsAfterStartAndResetReturnsTheRestEmpty) {
  TempDir dir;
  // Shorter than the three buffers' 1200 bytes, so the input has to start over: byte 1000 of the
  // recording must equal source[0].
  const Bytes source = patternBytes(1000, 4);
  writeFile(dir.file("in.wav"), pcmWave(kFormat, source));
  auto sound = openVirtualSoundSystem({true, "", dir.file("in.wav")});
  CallbackLog log;
  Pool pool;
  std::unique_ptr<WaveIn> in;
  ASSERT_EQ(WaveIn::open(*sound, 0, kFormat, CallbackLog::callback, reinterpret_cast<uintptr_t>(&log), &in),
            DEVICE_OK);
  for (int i = 0; i < 3; ++i) {
    in->prepare(&pool.headers[i]);
    ASSERT_EQ(in->addBuffer(&pool.headers[i]), DEVICE_OK);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.buffers(), 0u) << "not started";
  ASSERT_EQ(in->start(), DEVICE_OK);
  waitFor(log, 3);
  EXPECT_EQ(log.recorded, (std::vector<uint32_t>{400, 400, 400}));
  for (size_t i = 0; i < 1200; ++i) ASSERT_EQ(pool.memory[i], source[i % 1000]) << i;

  // A reset stops recording: what is queued comes back empty.
  ASSERT_EQ(in->reset(), DEVICE_OK);
  for (int i = 3; i < 6; ++i) {
    in->prepare(&pool.headers[i]);
    in->addBuffer(&pool.headers[i]);
  }
  ASSERT_EQ(in->reset(), DEVICE_OK);
  EXPECT_EQ(log.users, (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(log.recorded, (std::vector<uint32_t>{400, 400, 400, 0, 0, 0}));
  EXPECT_EQ(in->close(), DEVICE_OK);
  EXPECT_EQ(log.messages.front(), kInputOpened);
  EXPECT_EQ(log.messages.back(), kInputClosed);
}

// One way for a stream to break, and the error code the device must then report.
struct FailureCase {
  const char* name;
  bool output;
  VirtualFault::Kind kind;
  int error;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WaveDeviceFailure : public ::testing::TestWithParam<FailureCase> {};

// The stream breaks at the fourth buffer: the failure is reported once,
// before that buffer comes back; it and the rest come back unplayed (an
// input buffer silent, nothing recorded). After a reset the device tries its
// stream again, which still fails, and says so once more.
TEST_P(WaveDeviceFailure, IsReportedOnceAndTheRestComesBackUntouched) {
  const FailureCase& c = GetParam();
  TempDir dir;
  VirtualFaults faults;
  (c.output ? faults.output : faults.input) = {c.kind, 3};
  // Bounds how long a hanging stream is waited for, which keeps the Hang cases short.
  faults.stallLimit = std::chrono::milliseconds(100);
  auto sound = openVirtualSoundSystem({true, dir.file("out.wav"), ""}, faults);
  CallbackLog log;
  Pool pool;
  // Differs from silence, so the later check for 0x80 proves the device wrote to the unfilled
  // buffers.
  pool.memory.fill(0x33);
  std::unique_ptr<WaveOut> out;
  std::unique_ptr<WaveIn> in;
  // The part common to both directions; write, addBuffer and start still go through out or in.
  DeviceThread* device = nullptr;
  const auto instance = reinterpret_cast<uintptr_t>(&log);
  if (c.output) {
    ASSERT_EQ(WaveOut::open(*sound, 0, kFormat, CallbackLog::callback, instance, &out), DEVICE_OK);
    device = out.get();
  } else {
    ASSERT_EQ(WaveIn::open(*sound, 0, kFormat, CallbackLog::callback, instance, &in), DEVICE_OK);
    device = in.get();
  }
  // A failed ASSERT leaves just this lambda, not the test around it.
  auto queue = [&](WaveHeader& h) {
    ASSERT_EQ(device->prepare(&h), DEVICE_OK);
    ASSERT_EQ(c.output ? out->write(&h) : in->addBuffer(&h), DEVICE_OK);
  };
  for (WaveHeader& h : pool.headers) queue(h);
  if (!c.output) {
    ASSERT_EQ(in->start(), DEVICE_OK);
  }
  waitFor(log, 8);

  const uint32_t done = c.output ? kOutputDone : kInputData;
  const uint32_t failed = c.output ? kOutputFailed : kInputFailed;
  {
    std::lock_guard lock(log.mutex);
    // Ten messages for eight buffers: opened, three returns, one failure, then the remaining five
    // returns.
    EXPECT_EQ(log.messages, (std::vector<uint32_t>{c.output ? kOutputOpened : kInputOpened, done, done,
                                                   done, failed, done, done, done, done, done}));
    EXPECT_EQ(log.users, (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
  EXPECT_EQ(device->streamError(), c.error);
  if (c.output) {
    EXPECT_EQ(readFile(dir.file("out.wav")).size(), 44u + 3 * 400) << "three buffers played";
  } else {
    EXPECT_EQ(log.recorded, (std::vector<uint32_t>{400, 400, 400, 0, 0, 0, 0, 0}));
    // Starts at byte 1200, the first byte of the fourth buffer. 0x80 is the midpoint of unsigned
    // 8-bit samples and so means silence.
    for (size_t i = 3 * 400; i < pool.memory.size(); ++i) {
      ASSERT_EQ(pool.memory[i], 0x80) << "a buffer that was not filled is silence, at " << i;
    }
  }

  ASSERT_EQ(device->reset(), DEVICE_OK);
  // The header is still prepared from the first round; preparing it again must also succeed.
  queue(pool.headers[0]);
  // The reset stopped the recording, so an input needs a second start before it takes up the
  // buffer.
  if (!c.output) {
    ASSERT_EQ(in->start(), DEVICE_OK);
  }
  waitFor(log, 9);
  {
    std::lock_guard lock(log.mutex);
    // The failure is logged ahead of the buffer it concerns, so once the ninth buffer is back the
    // second failure is already in the list.
    EXPECT_EQ(std::count(log.messages.begin(), log.messages.end(), failed), 2);
  }
  for (WaveHeader& h : pool.headers) EXPECT_EQ(device->unprepare(&h), DEVICE_OK);
  EXPECT_EQ(device->close(), DEVICE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WaveDeviceFailure,
    ::testing::Values(FailureCase{"OutputFails", true, VirtualFault::Kind::Fail, DEVICE_FAILED},
                      FailureCase{"OutputHangs", true, VirtualFault::Kind::Hang, DEVICE_NOT_RESPONDING},
                      FailureCase{"InputFails", false, VirtualFault::Kind::Fail, DEVICE_FAILED},
                      FailureCase{"InputHangs", false, VirtualFault::Kind::Hang, DEVICE_NOT_RESPONDING}),
    ByName());

// Index 0 makes the very first buffer hang. The check after 50 ms falls well inside the 300 ms
// limit, so the reset is asked for while the stream still holds that buffer.
TEST(WaveDeviceFailure, AResetWhileTheStreamHangsReturnsOnceItGivesUp) {
  // The stream holds the first buffer for the stall limit; a reset asked for
  // meanwhile waits for it and then hands everything back.
  VirtualFaults faults;
  faults.output = {VirtualFault::Kind::Hang, 0};
  faults.stallLimit = std::chrono::milliseconds(300);
  auto sound = openVirtualSoundSystem({true, "", ""}, faults);
  CallbackLog log;
  Pool pool;
  std::unique_ptr<WaveOut> out;
  ASSERT_EQ(WaveOut::open(*sound, 0, kFormat, CallbackLog::callback, reinterpret_cast<uintptr_t>(&log), &out),
            DEVICE_OK);
  for (WaveHeader& h : pool.headers) {
    out->prepare(&h);
    out->write(&h);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(log.buffers(), 0u) << "the first buffer is still held";
  ASSERT_EQ(out->reset(), DEVICE_OK);
  // Read straight after reset with no waitFor: the reset must not return before all eight are
  // back.
  EXPECT_EQ(log.users, (std::vector<uintptr_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(out->streamError(), DEVICE_NOT_RESPONDING);
  EXPECT_EQ(out->close(), DEVICE_OK);
}

// The virtual system accepts device 0, as the other tests show, and refuses 1. A refused open must
// also leave the caller's pointer null.
TEST(WaveDevice, OpeningRefusesBadDevicesAndFormats) {
  auto sound = openVirtualSoundSystem({true, "", ""});
  std::unique_ptr<WaveOut> out;
  std::unique_ptr<WaveIn> in;
  EXPECT_EQ(WaveOut::open(*sound, 1, kFormat, nullptr, 0, &out), DEVICE_BAD_ID);
  EXPECT_EQ(WaveIn::open(*sound, 1, kFormat, nullptr, 0, &in), DEVICE_BAD_ID);
  EXPECT_EQ(WaveOut::open(*sound, 0, makePcmFormat(44100, 2, 24), nullptr, 0, &out), DEVICE_BAD_FORMAT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(in, nullptr);
}

TEST(WaveDevice, EveryResultHasAText) {
  for (int code : {DEVICE_OK, DEVICE_ERROR, DEVICE_BAD_ID, DEVICE_ALLOCATED, DEVICE_INVALID_HANDLE,
                   DEVICE_NO_DRIVER, DEVICE_NO_MEMORY, DEVICE_INVALID_PARAM, DEVICE_BAD_FORMAT,
                   DEVICE_STILL_PLAYING, DEVICE_UNPREPARED, DEVICE_FAILED, DEVICE_NOT_RESPONDING}) {
    const std::string text = deviceErrorText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), 256u);
    // 9999 stands for a code outside the list: a listed code that shared its text would have no
    // message of its own.
    EXPECT_NE(text, deviceErrorText(9999)) << code;
  }
}

}  // namespace
}  // namespace quellix::test
