#pragma once
// The transport: the current file played through the Processor to the
// output device, Play, Stop, Play Looped, and play-through (the live input
// processed to the output). The device callbacks refill or hand on buffers
// on the device threads and post what is left to the main window, which
// passes the messages back to handleMessage() on the GUI thread.
//
// Threads and locks. File playback reads and processes on the output
// device's thread under the output lock; play-through processes on the GUI
// thread; recording writes on the input device's thread under the input
// lock. The lock order is input before output. The GUI thread raises and
// clears the stop flag under both locks, so that no callback is still
// refilling or writing once it goes on to rewind, close or reset.
//
// Streams. Every start of streaming begins a new stream number, posted with
// each buffer message and with the end-of-file Stop. A message of an earlier
// stream, still in the queue when playback was stopped or restarted, only
// releases its buffer: it never queues it again or stops the new stream.
//
// A device that fails while streaming is reported by its callback as a Stop
// with STOP_OUTPUT_FAILED or STOP_INPUT_FAILED for its stream. Handled, it
// stops as Stop does, closes what failed (in play-through, play-through is
// switched off) and says why in an "Output Error" or "Input Error" box; Play
// opens the output device again. Playback that ends because the file could
// not be read on (a read error, a file that became shorter) says so too.
//
// No memory is allocated while streaming: the buffers and headers exist from
// initStreaming on.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/current_file.h"
#include "audio/devices.h"
#include "audio/frequency_tap.h"
#include "engine/processor.h"
#include "platform/message_target.h"
#include "platform/prompts.h"
#include "platform/wave_in.h"
#include "platform/wave_out.h"
#include "audio/transport_view.h"

namespace quellix {

class Transport {
 public:
  static constexpr int kPlaybackBuffers = 40;
  static constexpr uint32_t kPlaybackBufferBytes = 1024;
  static constexpr int kRecordingBuffers = 40;
  static constexpr int kPlayThroughBuffers = 10;
  static constexpr uint32_t kPlayThroughBufferBytes = 10240;

  Transport(SoundSystem& sound, Processor& processor, MessageTarget& mainWindow, Prompts& prompts,
            TransportView& view);
  // Stops what streams and closes the devices.
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // The buffer pools (both zeroed), headers, stop flag and end-of-file mark.
  void initStreaming();

  // The Play command in file mode: 1 when playback started, 0 without an
  // open file (or without an output device for it).
  int startFilePlayback();
  void startPlayThrough();
  void stopPlayThrough();
  // Opens the output device in the current file's format; on failure says
  // so and closes the file again.
  void openOutputForFile();

  static void fileOutputCallback(const void* device, uint32_t message, uintptr_t instance,
                                 WaveHeader* header);
  static void playThroughCallback(const void* device, uint32_t message, uintptr_t instance,
                                  WaveHeader* header);

  // The four buffer messages and the transport's commands (Play, Stop with
  // its modifiers, Play Looped, Play-Thru Audio, Close); false for anything
  // else.
  bool handleMessage(const Message& message);

  // Commands. `stream` is the stream an end-of-file or device-failure Stop
  // was posted for.
  void stopCommand(uint32_t modifiers, uintptr_t stream = 0);
  // Opens the output device first when a failure closed it.
  void playCommand();
  void playLoopedCommand();
  void playThroughCommand();
  // What every command that closes the open file does first: the save
  // question (false: the user cancelled), Stop closing the file, the title,
  // the output device closed. True at once when no file is open.
  bool closeOpenFile();
  // The device side of a successful open of the current file.
  void fileOpened();
  // The same without opening the output device: the flag, the menu items
  // and the title.
  void markFileOpen();
  // Select I/O Devices: playback stops before the dialog shows.
  void selectDevicesCommand();

  // Opening and closing the devices (results of the device layer; closing
  // when none is open is DEVICE_OK).
  int openOutput(const WaveFormat& format, WaveCallback callback);
  int openInput(const WaveFormat& format, WaveCallback callback);
  // The same with the callback's own instance value (the recorder's).
  int openInput(const WaveFormat& format, WaveCallback callback, uintptr_t instance);
  int closeOutput();
  int closeInput();

  // Raising the stop flag stops callbacks from refilling and re-queuing;
  // clearing it begins a new stream.
  void setStopFlag(bool raised);

  // Where the processing threads copy what they process for the spectrum
  // window, or none. The tap outlives the transport's use of it.
  void setSpectrumTap(SpectrumTap* tap) { tap_.store(tap, std::memory_order_release); }

  CurrentFile& file() { return file_; }
  DeviceChoices& devices() { return devices_; }
  SoundSystem& sound() { return sound_; }
  Prompts& prompts() { return prompts_; }
  bool fileOpen() const { return fileOpen_; }
  bool playing() const { return playing_; }
  bool playThrough() const { return playThrough_; }
  bool looping() const { return loop_.load(std::memory_order_relaxed) != 0; }
  WaveOut* output() { return output_.get(); }
  WaveIn* input() { return input_.get(); }
  std::array<WaveHeader, kPlaybackBuffers>& playbackHeaders() { return playbackPool_; }
  std::array<WaveHeader, kRecordingBuffers>& recordingHeaders() { return recordingPool_; }
  std::array<WaveHeader, kPlayThroughBuffers>& playThroughHeaders() { return playThroughPool_; }
  std::mutex& inputLock() { return inputLock_; }
  std::mutex& outputLock() { return outputLock_; }

 private:
  friend class Recorder;

  // Processes one buffer in place, copying it before and after to the tap.
  void processBlock(uint8_t* data, int32_t length);
  // Fills one playback buffer from the file and processes it; true when the
  // end of the data was reached in it (looped on or not).
  bool fillPlaybackBuffer(WaveHeader* header);
  void post(uint32_t id, uintptr_t first, uintptr_t stream);
  void clearPlaybackMemory();
  void clearPlayThroughMemory();
  void playThroughOn();
  void playThroughOff();
  void enablePlayThroughItems(bool enabled);
  uintptr_t stream() const { return stream_.load(std::memory_order_relaxed); }
  // A header whose device is gone is no longer prepared for it.
  static void release(DeviceThread* device, WaveHeader* header);
  void outputError(const char* text, int result);
  // A Stop with STOP_OUTPUT_FAILED or STOP_INPUT_FAILED.
  void deviceFailed(bool output, uintptr_t stream);
  // After the end of the data: says so when it was not the file's own end.
  void reportReadProblem();
  // Posts the failure Stop of a callback's device, unless a stop is under way.
  void postFailure(uint32_t modifier);

  SoundSystem& sound_;
  Processor& processor_;
  std::atomic<SpectrumTap*> tap_{nullptr};
  MessageTarget& mainWindow_;
  Prompts& prompts_;
  TransportView& view_;

  // Read by the callbacks.
  std::atomic<int32_t> loop_{0};
  std::atomic<int32_t> stop_{0};
  std::atomic<int32_t> endOfFile_{0};
  std::atomic<uintptr_t> endBufferIndex_{0};
  std::atomic<uintptr_t> stream_{0};
  // GUI thread only.
  bool fileOpen_ = false;
  bool playing_ = false;
  bool playThrough_ = false;

  DeviceChoices devices_;
  CurrentFile file_;
  std::mutex inputLock_;
  std::mutex outputLock_;
  std::unique_ptr<uint8_t[]> playbackMemory_;
  std::unique_ptr<uint8_t[]> playThroughMemory_;
  std::array<WaveHeader, kPlaybackBuffers> playbackPool_;
  std::array<WaveHeader, kRecordingBuffers> recordingPool_;
  std::array<WaveHeader, kPlayThroughBuffers> playThroughPool_;
  // Last, so that they close (and their callbacks end) before the rest goes.
  std::unique_ptr<WaveOut> output_;
  std::unique_ptr<WaveIn> input_;
};

}  // namespace quellix
