/*
 * Drives a Transport over virtual sound devices and works out, with a separate Processor, the
 * bytes it should have played. A rig builds the devices, the engine and then the transport that
 * uses both. A test opens a file on it and then calls one of the pumps, which take messages from
 * the window queue and hand them to the transport, counting end-of-file stops on the way. The
 * expected-output functions share no state with a rig, only the engine settings.
 */
#include "tests/audio/transport_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "audio/commands.h"
#include "audio/wave_reader.h"

namespace quellix::test {

SaveAnswer RecordingView::askSaveProcessed() {
  // Counted before the script is looked at, so a question that no test scripted still shows in the
  // count.
  ++saveQuestions;
  if (answers.empty()) return SaveAnswer::No;
  SaveAnswer a = answers.front();
  answers.pop_front();
  return a;
}

void configureForTest(Processor& p) {
  p.SetNoiseReductionOn(1);
  p.SetThreshold(70);
  p.SetAttenuation(40);
  p.SetPopOn(1);
  p.SetSensitivity(30);
  p.SetFiltersOn(1);
  p.SetHum50On(1);
  p.SetRumbleOn(1);
  p.SetOutputLevelLeft(60);
  p.SetOutputLevelRight(40);
}

TransportRig::TransportRig(bool fastClock, const std::string& inputPath, const VirtualFaults& faults,
                           bool everyFormat)
    : outputPath(dir.file("played.wav")) {
  VirtualSoundOptions options;
  options.everyFormat = everyFormat;
  options.fastClock = fastClock;
  options.outputPath = outputPath;
  options.inputPath = inputPath;
  sound = std::make_unique<CountingSound>(openVirtualSoundSystem(options, faults));
  processor = std::make_unique<Processor>();
  configureForTest(*processor);
  transport = std::make_unique<Transport>(*sound, *processor, window, prompts, view);
  EXPECT_EQ(setUpDevices(*transport), 1);
}

// With the transport already gone, the final pump still counts end-of-file stops but discards the
// messages instead of handling them.
TransportRig::~TransportRig() {
  transport.reset();
  pumpPending();
}

void TransportRig::openFile(const WaveFormat& format, const Bytes& data) {
  const std::string path = dir.file("source.wav");
  writeFile(path, pcmWave(format, data));
  ASSERT_TRUE(transport->file().setPath(path));
  ASSERT_EQ(transport->file().openCurrentFile(), 0);
  transport->fileOpened();
}

bool TransportRig::pumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Message m;
    // The short wait brings an empty queue back to `done` and the deadline, so a change made
    // without a message is noticed too.
    if (!window.take(&m, std::chrono::milliseconds(10))) continue;
    if (m.id == MSG_COMMAND && (m.first & STOP_END_OF_FILE)) ++endOfFileStops;
    if (transport) transport->handleMessage(m);
  }
  return true;
}

void TransportRig::pumpMessages(int count) {
  Message m;
  for (int i = 0; i < count && window.take(&m, std::chrono::seconds(30)); ++i) {
    if (m.id == MSG_COMMAND && (m.first & STOP_END_OF_FILE)) ++endOfFileStops;
    transport->handleMessage(m);
  }
}

bool TransportRig::waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TransportRig::pumpPending() {
  Message m;
  while (window.take(&m, std::chrono::milliseconds(50))) {
    if (m.id == MSG_COMMAND && (m.first & STOP_END_OF_FILE)) ++endOfFileStops;
    if (transport) transport->handleMessage(m);
  }
}

Bytes TransportRig::played() const { return waveData(outputPath); }

Bytes expectedPlayThrough(const WaveFormat& format, const Bytes& input, size_t bytes) {
  Processor p;
  configureForTest(p);
  p.SetFormat(&format);
  p.Reset();
  Bytes stream(bytes);
  for (size_t i = 0; i < bytes; ++i) stream[i] = input[i % input.size()];
  // Steps by whole buffers: 25000 bytes give two of 10240 and leave the last 4520 unprocessed.
  for (size_t at = 0; at + Transport::kPlayThroughBufferBytes <= bytes;
       at += Transport::kPlayThroughBufferBytes) {
    p.Process(stream.data() + at, static_cast<int32_t>(Transport::kPlayThroughBufferBytes),
              stream.data() + at);
  }
  return stream;
}

Bytes expectedPlayback(const WaveFormat& format, const Bytes& data, bool looping, size_t buffers,
                       const std::function<void(Processor&)>& configure) {
  constexpr size_t kBuffer = Transport::kPlaybackBufferBytes;
  Processor p;
  configure(p);
  p.SetFormat(&format);
  p.Reset();
  const uint8_t silence = format.bitsPerSample == 8 ? 0x80 : 0x00;
  Bytes out;
  size_t pos = 0;  // read position in the file's data
  for (size_t b = 0; b < buffers; ++b) {
    Bytes block(kBuffer, silence);
    // This is 0 once pos has reached the end, so data of exactly 2048 bytes meets its end in the
    // third buffer, not the second.
    size_t filled = std::min(kBuffer, data.size() - pos);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), filled, block.begin());
    pos += filled;
    bool ended = filled < kBuffer;
    if (ended) {
      // The reset comes before Process, so the tail, the padding and a looped start in this buffer
      // all run through a freshly reset engine.
      p.Reset();
      while (looping && !data.empty() && filled < kBuffer) {
        size_t n = std::min(kBuffer - filled, data.size());
        std::copy_n(data.begin(), n, block.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
        // The next buffer goes on after the bytes last copied: 1500 looped bytes fill buffer two
        // with 476 and then 548 from the start, leaving pos at 548.
        pos = n;
      }
    }
    p.Process(block.data(), static_cast<int32_t>(kBuffer), block.data());
    out.insert(out.end(), block.begin(), block.end());
    if (ended && !(looping && !data.empty())) break;
  }
  return out;
}

}  // namespace quellix::test
