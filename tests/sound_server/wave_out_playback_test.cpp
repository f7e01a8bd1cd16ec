// The device core on the PortAudio back end: WaveOut plays 1024-byte headers
// that the test refills as the callbacks hand them back, as the transport
// does, and closing lets the end be heard. The monitor of quellix_out must
// hold the signal whole, first to last sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/portaudio_sound.h"
#include "platform/wave_device.h"
#include "platform/wave_out.h"
#include "tests/sound_server/sound_server_support.h"

namespace quellix::test {
namespace {

constexpr size_t kTailFrames = kRate / 10;
constexpr size_t kSlackFrames = 10 * kRate;
constexpr size_t kHeaders = 8;
constexpr uint32_t kHeaderBytes = 1024;

// What the callbacks report, for the test's thread (a callback must not call
// back into the device, so the test refills the headers).
struct Callbacks {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<WaveHeader*> done;
  int opened = 0;
  int closed = 0;
  int unknown = 0;
};

void onDevice(const void*, uint32_t message, uintptr_t instance, WaveHeader* header) {
  auto* callbacks = reinterpret_cast<Callbacks*>(instance);
  std::lock_guard lock(callbacks->mutex);
  if (message == kOutputDone && header != nullptr) {
    callbacks->done.push_back(header);
  } else if (message == kOutputOpened) {
    ++callbacks->opened;
  } else if (message == kOutputClosed) {
    ++callbacks->closed;
  } else {
    ++callbacks->unknown;
  }
  callbacks->changed.notify_all();
}

using WaveOutPlaybackTest = SoundServerTest;

TEST_F(WaveOutPlaybackTest, PlaysRefilledHeadersWholeToTheEnd) {
  const PlayedSignal played = cdSignal();
  auto system = openPortAudioSoundSystem();
  MonitorRecording monitor(file("monitor.raw"), file("parec.log"));
  ASSERT_TRUE(monitor.waitUntilRecording()) << "parec: " << readText(file("parec.log"));

  Callbacks callbacks;
  std::unique_ptr<WaveOut> device;
  ASSERT_EQ(WaveOut::open(*system, kWaveMapper, played.format, onDevice,
                          reinterpret_cast<uintptr_t>(&callbacks), &device),
            DEVICE_OK);
  std::vector<uint8_t> buffers(kHeaders * kHeaderBytes);
  WaveHeader headers[kHeaders];
  size_t next = 0;  // the first byte of the signal not yet queued
  // Fills a header with the next bytes of the signal; false at the end.
  auto fill = [&](WaveHeader* header) {
    if (next >= played.bytes.size()) return false;
    header->bufferLength =
        static_cast<uint32_t>(std::min<size_t>(kHeaderBytes, played.bytes.size() - next));
    std::memcpy(header->data, played.bytes.data() + next, header->bufferLength);
    next += header->bufferLength;
    return true;
  };
  size_t queued = 0;
  for (size_t i = 0; i < kHeaders; ++i) {
    headers[i].data = &buffers[i * kHeaderBytes];
    headers[i].user = i;
    ASSERT_EQ(device->prepare(&headers[i]), DEVICE_OK);
    if (fill(&headers[i])) {
      ASSERT_EQ(device->write(&headers[i]), DEVICE_OK);
      ++queued;
    }
  }
  while (queued > 0) {
    WaveHeader* header;
    {
      std::unique_lock lock(callbacks.mutex);
      callbacks.changed.wait(lock, [&] { return !callbacks.done.empty(); });
      header = callbacks.done.front();
      callbacks.done.pop_front();
    }
    --queued;
    EXPECT_TRUE(header->flags.load() & kHeaderDone);
    if (fill(header)) {
      ASSERT_EQ(device->write(header), DEVICE_OK);
      ++queued;
    }
  }
  EXPECT_EQ(device->streamError(), DEVICE_OK);
  for (WaveHeader& header : headers) EXPECT_EQ(device->unprepare(&header), DEVICE_OK);
  ASSERT_EQ(device->close(), DEVICE_OK);
  const std::vector<int16_t> recording = monitor.finish(played.expected, kTailFrames, kSlackFrames);
  device.reset();
  system.reset();

  {
    std::lock_guard lock(callbacks.mutex);
    EXPECT_EQ(callbacks.opened, 1);
    EXPECT_EQ(callbacks.closed, 1);
    EXPECT_EQ(callbacks.unknown, 0);
  }
  const size_t start = findSignal(recording, played.expected);
  EXPECT_TRUE(silentBefore(recording, start));
  EXPECT_TRUE(holdsSignalAt(recording, start, played.expected, kTailFrames));
}

}  // namespace
}  // namespace quellix::test
