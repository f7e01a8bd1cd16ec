#pragma once
// A transport on the virtual devices with a message queue standing in for
// the main window, a view that records what the window would show, and the
// engine run independently for the expected output.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tests/audio/file_test_support.h"
#include "audio/transport.h"
#include "platform/message_queue.h"
#include "platform/virtual_sound.h"

namespace quellix::test {

struct RecordingView : TransportView {
  int playButtonShows = 0;
  bool playButtonPressed = false;
  int meterClears = 0;
  int titleUpdates = 0;
  int menuRedraws = 0;
  std::map<uint32_t, bool> enabled;
  std::map<uint32_t, bool> checked;
  std::deque<SaveAnswer> answers;  // scripted; No when empty
  int saveQuestions = 0;

  void showPlayButton(bool pressed) override {
    ++playButtonShows;
    playButtonPressed = pressed;
  }
  void clearOutputMeters() override { ++meterClears; }
  void updateWindowTitle() override { ++titleUpdates; }
  void enableMenuItem(uint32_t command, bool on) override { enabled[command] = on; }
  void checkMenuItem(uint32_t command, bool on) override { checked[command] = on; }
  void redrawMenuBar() override { ++menuRedraws; }
  SaveAnswer askSaveProcessed() override;
};

// Every module on, so that a buffer processed twice, out of order or after a
// reset too many shows in the output.
void configureForTest(Processor& processor);

// The virtual devices, counting the streams opened, and taking only the
// input formats and devices a test allows.
class CountingSound : public SoundSystem {
 public:
  explicit CountingSound(std::unique_ptr<SoundSystem> devices) : devices_(std::move(devices)) {}
  int outputOpens = 0;
  int inputOpens = 0;
  bool noInputDevice = false;
  int refuseOutput = DEVICE_OK;  // else what opening an output stream returns
  std::function<bool(const WaveFormat&)> inputTakes;  // empty: what the devices take

  uint32_t outputDeviceCount() override { return devices_->outputDeviceCount(); }
  uint32_t inputDeviceCount() override { return noInputDevice ? 0 : devices_->inputDeviceCount(); }
  int outputDeviceName(uint32_t id, std::string* name) override {
    return devices_->outputDeviceName(id, name);
  }
  int inputDeviceName(uint32_t id, std::string* name) override {
    return noInputDevice ? DEVICE_BAD_ID : devices_->inputDeviceName(id, name);
  }
  int queryOutputFormat(uint32_t id, const WaveFormat& f) override {
    return devices_->queryOutputFormat(id, f);
  }
  int queryInputFormat(uint32_t id, const WaveFormat& f) override {
    if (inputTakes && !inputTakes(f)) return DEVICE_BAD_FORMAT;
    return devices_->queryInputFormat(id, f);
  }
  int openOutputStream(uint32_t id, const WaveFormat& f, std::unique_ptr<OutputStream>* s) override {
    ++outputOpens;
    if (refuseOutput != DEVICE_OK) return refuseOutput;
    return devices_->openOutputStream(id, f, s);
  }
  int openInputStream(uint32_t id, const WaveFormat& f, std::unique_ptr<InputStream>* s) override {
    ++inputOpens;
    return devices_->openInputStream(id, f, s);
  }

 private:
  std::unique_ptr<SoundSystem> devices_;
};

class TransportRig {
 public:
  // `everyFormat`: the virtual devices take 24/32-bit and float streams too.
  explicit TransportRig(bool fastClock = true, const std::string& inputPath = "",
                        const VirtualFaults& faults = {}, bool everyFormat = false);
  ~TransportRig();

  // Writes a WAVE file with `data`, makes it the current file and opens the
  // output device for it, as the Open command does.
  void openFile(const WaveFormat& format, const Bytes& data);
  // Handles every message the devices posted, until `done` holds; false on
  // timeout (30 s: only a hang takes that long).
  bool pumpUntil(const std::function<bool()>& done);
  // Handles the next `count` messages.
  void pumpMessages(int count);
  // Waits for `done` while the messages pile up unhandled.
  bool waitUntil(const std::function<bool()>& done);
  // Handles what is queued now and whatever follows within a short quiet spell.
  void pumpPending();
  // What the virtual output device has received so far.
  Bytes played() const;
  // Buffers still prepared or queued in a pool.
  template <size_t N>
  static int busyHeaders(const std::array<WaveHeader, N>& pool) {
    int busy = 0;
    for (const WaveHeader& h : pool) busy += h.flags.load() & (kHeaderPrepared | kHeaderQueued) ? 1 : 0;
    return busy;
  }

  TempDir dir;
  std::string outputPath;
  std::unique_ptr<CountingSound> sound;
  std::unique_ptr<Processor> processor;
  MessageQueue window;
  RecordingPrompts prompts;
  RecordingView view;
  std::unique_ptr<Transport> transport;
  int endOfFileStops = 0;  // Stop commands with the end-of-file mark handled
};

// What play-through makes of an input looped from `input`: each whole
// 10240-byte buffer processed in turn after one reset (a part of a buffer at
// the end is left as the input had it).
Bytes expectedPlayThrough(const WaveFormat& format, const Bytes& input, size_t bytes);

// What file playback must produce: the data read in 1024-byte buffers,
// looped or padded with silence, the engine reset at every buffer in which
// the data ended, each buffer processed in turn.
// `configure` sets the engine up (every module on by default).
Bytes expectedPlayback(const WaveFormat& format, const Bytes& data, bool looping, size_t buffers,
                       const std::function<void(Processor&)>& configure = configureForTest);

}  // namespace quellix::test
