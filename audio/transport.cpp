/*
 * Moves audio buffers in a circle between a source (the current file or the input device), the
 * Processor and the output device, and carries out the commands that start, stop and switch this.
 * A device callback posts a finished header for release and, unless a stop is raised, a second
 * message to queue it again; handleMessage() acts on both on the GUI thread. Raising the stop flag
 * ends the refilling, clearing it begins a new stream. initStreaming() has to run before a start,
 * since it gives the headers their memory.
 */
#include "audio/transport.h"

#include <cstring>
#include <string>

#include "audio/commands.h"
#include "audio/string_table.h"
#include "audio/wave_result.h"
#include "formats/sample_format.h"

namespace quellix {

namespace {

constexpr size_t kPlaybackMemoryBytes = Transport::kPlaybackBuffers * Transport::kPlaybackBufferBytes;
constexpr size_t kPlayThroughMemoryBytes =
    Transport::kPlayThroughBuffers * Transport::kPlayThroughBufferBytes;

constexpr const char* kOutputErrorCaption = "Output Error";
constexpr const char* kInputErrorCaption = "Input Error";
constexpr const char* kFullDuplexText =
    "Could not open output device.  Your sound card may\rnot support full-duplex audio in the "
    "chosen format.\r\r";
constexpr const char* kOutputOpenText = "Could not open output device.  \r\r";
// A device that failed while streaming; the device's text follows.
constexpr const char* kOutputFailedText = "The output device stopped playing.  \r\r";
constexpr const char* kInputFailedText = "The input device stopped recording.  \r\r";

// The commands that change devices or files, grayed while play-through is on.
constexpr uint32_t kPlayThroughGrayed[] = {CMD_OPEN, CMD_OPEN_SETTINGS, CMD_SAVE_SETTINGS,
                                           CMD_SELECT_DEVICES, CMD_RECORD};

// Each buffer holds whole frames of `blockAlign` bytes (a 24-bit stereo
// frame of 6 does not divide 1024), so no frame is split between two
// buffers; 8- and 16-bit frames keep the whole buffer.
template <size_t N>
void fitToFrames(std::array<WaveHeader, N>& pool, uint32_t bytes, uint16_t blockAlign) {
  // A frame size of 6 gives 1024 - 1024 % 6 = 1020 bytes, or 170 frames. A frame size of 0 would
  // divide by zero and one larger than the buffer would give length 0, so both keep the full
  // length.
  const uint32_t whole = blockAlign > 0 && blockAlign <= bytes ? bytes - bytes % blockAlign : bytes;
  for (WaveHeader& h : pool) h.bufferLength = whole;
}

// Devices take a plain record (tag 1 or 3): an EXTENSIBLE file plays as the
// plain format of its samples.
WaveFormat deviceFormat(const WaveFormat& format) {
  // If describeStream() fails, the record goes out under its own tag like a plain one. The copy
  // has just the fixed fields, so its extra size becomes 0: the extra bytes lie behind the
  // original.
  StreamFormat s;
  if (format.formatTag != WAVE_FORMAT_EXTENSIBLE ||
      describeStream(format, extraFormatBytes(format), kEngineChannels, &s) != 0) {
    WaveFormat plain = format;
    plain.extraSize = 0;
    return plain;
  }
  return plainFormatRecord(s);
}

// Cuts one block into N equal slices: with 1024-byte buffers, header 3 starts at byte 3072. The
// index kept in `user` lets a callback recognise the buffer that holds the end of the data.
// fitToFrames() may shorten the lengths later, but the slices stay where they are.
template <size_t N>
void setUpPool(std::array<WaveHeader, N>& pool, uint8_t* memory, uint32_t bytes) {
  for (size_t i = 0; i < N; ++i) {
    WaveHeader& h = pool[i];
    h.data = memory + i * bytes;
    h.bufferLength = bytes;
    h.bytesRecorded = 0;
    h.user = i;
    h.flags.store(0, std::memory_order_relaxed);
    h.loops = 0;
    h.next = nullptr;
  }
}

}  // namespace

Transport::Transport(SoundSystem& sound, Processor& processor, MessageTarget& mainWindow,
                     Prompts& prompts, TransportView& view)
    : sound_(sound),
      processor_(processor),
      mainWindow_(mainWindow),
      prompts_(prompts),
      view_(view),
      file_(prompts, loop_) {}

// The flag goes up first, so that a buffer coming back during the resets is posted for release and
// not refilled or queued again.
Transport::~Transport() {
  setStopFlag(true);
  if (input_) input_->reset();
  if (output_) output_->reset();
  output_.reset();
  input_.reset();
}

void Transport::initStreaming() {
  playbackMemory_ = std::make_unique<uint8_t[]>(kPlaybackMemoryBytes);
  playThroughMemory_ = std::make_unique<uint8_t[]>(kPlayThroughMemoryBytes);
  clearPlaybackMemory();
  clearPlayThroughMemory();
  // Playback and recording never run at once: they share one block.
  setUpPool(playbackPool_, playbackMemory_.get(), kPlaybackBufferBytes);
  // Both pools have 40 headers of 1024 bytes, so header i of either points at the same slice. More
  // recording than playback buffers would reach past the block.
  setUpPool(recordingPool_, playbackMemory_.get(), kPlaybackBufferBytes);
  setUpPool(playThroughPool_, playThroughMemory_.get(), kPlayThroughBufferBytes);
  endOfFile_ = 0;
  stop_ = 0;
}

void Transport::clearPlaybackMemory() {
  if (playbackMemory_) std::memset(playbackMemory_.get(), 0, kPlaybackMemoryBytes);
}

void Transport::clearPlayThroughMemory() {
  if (playThroughMemory_) std::memset(playThroughMemory_.get(), 0, kPlayThroughMemoryBytes);
}

void Transport::setStopFlag(bool raised) {
  // Waiting for both locks lets a callback inside its locked part finish first. The caller must
  // hold neither, as std::mutex is not recursive.
  std::lock_guard input(inputLock_);
  std::lock_guard output(outputLock_);
  stop_.store(raised ? 1 : 0, std::memory_order_relaxed);
  // Raising the flag keeps the number, so buffers given back during a stop still belong to the
  // stream that is ending. Clearing it makes messages still waiting in the queue stale.
  if (!raised) stream_.fetch_add(1, std::memory_order_relaxed);
}

void Transport::post(uint32_t id, uintptr_t first, uintptr_t stream) {
  mainWindow_.post(Message{id, first, stream});
}

void Transport::release(DeviceThread* device, WaveHeader* header) {
  if (device != nullptr) {
    device->unprepare(header);  // still queued on a newer stream: it comes back later
  } else {
    header->flags.fetch_and(~kHeaderPrepared, std::memory_order_relaxed);
  }
}

// ---- Filling and the callbacks -------------------------------------------

void Transport::processBlock(uint8_t* data, int32_t length) {
  // Loaded once, so that both copies go to the same tap even if setSpectrumTap() changes it in
  // between. Processing overwrites the data, so the input side is copied first.
  SpectrumTap* tap = tap_.load(std::memory_order_acquire);
  const SampleFormat& samples = processor_.samples;
  const int channels = processor_.channels;
  if (tap) tapBlock(*tap, TapSide::Input, data, length, samples, channels, processor_.sampleRate);
  processor_.Process(data, length, data);
  if (tap) {
    tapBlock(*tap, TapSide::Output, data, length, samples, channels, processor_.sampleRate);
    tap->streamFrame.store(processor_.streamFrames, std::memory_order_relaxed);
  }
}

// A result of 0 from readCurrentBlock() is the normal case of a full buffer. Otherwise the end was
// reached: looping fills the rest from the start of the file, and a buffer that is still not full
// is marked as the last one.
bool Transport::fillPlaybackBuffer(WaveHeader* header) {
  const int32_t length = static_cast<int32_t>(header->bufferLength);
  int32_t delivered = 0;
  if (file_.readCurrentBlock(header->data, length, &delivered) == 0) {
    processBlock(header->data, length);
    return false;
  }
  processor_.Reset();
  int32_t filled = delivered;
  if (loop_.load(std::memory_order_relaxed)) {
    // Rewind and read on until the buffer is full. A rewind that yields no
    // data (an empty data chunk, an unreadable file) ends the data as if
    // looping were off, instead of rewinding without end.
    while (filled < length) {
      // With 1020 bytes wanted, 300 delivered and a file of 200 data bytes, the loop adds 200
      // three times and then 120, so a short file can wrap several times in one buffer.
      file_.rewindCurrentFile();
      file_.readCurrentBlock(header->data + filled, length - filled, &delivered);
      if (delivered == 0) break;
      filled += delivered;
    }
  }
  if (filled < length) {
    // readCurrentBlock has put silence after the data.
    endBufferIndex_.store(header->user, std::memory_order_relaxed);
    endOfFile_.store(1, std::memory_order_relaxed);
  }
  processBlock(header->data, length);
  return true;
}

void Transport::postFailure(uint32_t modifier) {
  if (!stop_.load(std::memory_order_relaxed)) post(MSG_COMMAND, CMD_STOP | modifier, stream());
}

// Holds the output lock from the check of the stop flag to the last post, so setStopFlag(true)
// returns only after a refill in progress is complete. The GUI thread can then rewind or close the
// file without a read going on.
void Transport::fileOutputCallback(const void*, uint32_t message, uintptr_t instance,
                                   WaveHeader* header) {
  auto* t = reinterpret_cast<Transport*>(instance);
  if (message == kOutputFailed) {
    std::lock_guard lock(t->outputLock_);
    t->postFailure(STOP_OUTPUT_FAILED);
    return;
  }
  if (message != kOutputDone) return;
  std::lock_guard lock(t->outputLock_);
  const uintptr_t stream = t->stream();
  const auto h = reinterpret_cast<uintptr_t>(header);
  if (t->stop_.load(std::memory_order_relaxed)) {
    t->post(UM_OUTBUF_DONE, h, stream);
    return;
  }
  // If the end was read into buffer 7, buffers 8 to 39 and 0 to 6 are still queued ahead of it.
  // They come back first and are released; buffer 7 then posts the Stop.
  if (t->endOfFile_.load(std::memory_order_relaxed)) {
    // Buffers that come back after the end was read are not refilled; the
    // one holding the end stops the transport.
    if (header->user == t->endBufferIndex_.load(std::memory_order_relaxed)) {
      // Cleared before the Stop is posted: once it is handled, a new
      // playback may set the mark for itself.
      t->endOfFile_.store(0, std::memory_order_relaxed);
      t->post(MSG_COMMAND, CMD_STOP | STOP_END_OF_FILE, stream);
    }
    t->post(UM_OUTBUF_DONE, h, stream);
    return;
  }
  // The order matters: the header must be unprepared before it is prepared again, and the queue
  // message may go out only when the data is complete, since the GUI thread can act on it at once.
  t->post(UM_OUTBUF_DONE, h, stream);
  t->fillPlaybackBuffer(header);
  t->post(UM_OUTBUF_QUEUE, h, stream);
}

// One header travels the whole circle here. Filled by the input, it is released there and queued
// on the output; once played, it is released from the output and queued on the input again.
void Transport::playThroughCallback(const void*, uint32_t message, uintptr_t instance,
                                    WaveHeader* header) {
  auto* t = reinterpret_cast<Transport*>(instance);
  const auto h = reinterpret_cast<uintptr_t>(header);
  if (message == kOutputDone) {
    const uintptr_t stream = t->stream();
    t->post(UM_OUTBUF_DONE, h, stream);
    if (!t->stop_.load(std::memory_order_relaxed)) t->post(UM_INBUF_QUEUE, h, stream);
  } else if (message == kInputData) {
    std::lock_guard input(t->inputLock_);
    const uintptr_t stream = t->stream();
    t->post(UM_INBUF_DONE, h, stream);
    if (!t->stop_.load(std::memory_order_relaxed)) {
      // Taken inside the input lock, the order setStopFlag() uses; the reverse order could
      // deadlock with it.
      std::lock_guard output(t->outputLock_);
      t->post(UM_OUTBUF_QUEUE, h, stream);
    }
  } else if (message == kOutputFailed) {
    std::lock_guard output(t->outputLock_);
    t->postFailure(STOP_OUTPUT_FAILED);
  } else if (message == kInputFailed) {
    std::lock_guard input(t->inputLock_);
    t->postFailure(STOP_INPUT_FAILED);
  }
}

// ---- Starting and stopping ------------------------------------------------

int Transport::startFilePlayback() {
  if (!fileOpen_ || !output_) return 0;
  clearPlaybackMemory();
  // Has to come before the filling, which reads each header's bufferLength.
  fitToFrames(playbackPool_, kPlaybackBufferBytes, file_.format().blockAlign);
  // 8/16-bit streams process exactly as after SetFormat; deeper ones too.
  processor_.SetStreamFormat(&file_.format());
  processor_.Reset();
  // A Stop between reading the end and playing it leaves the mark up, because the callback returns
  // at the stop flag before clearing it. Left up, it would keep the new playback from refilling.
  endOfFile_ = 0;
  int filled = 0;
  // A file of 3000 data bytes in 4-byte frames fills 1024, 1024 and 952 bytes, so three buffers
  // are queued instead of 40. A looped file also leaves the loop at its first wrap.
  while (filled < kPlaybackBuffers) {
    WaveHeader* header = &playbackPool_[filled];
    const bool ended = fillPlaybackBuffer(header);
    output_->prepare(header);
    ++filled;
    if (ended) break;
  }
  // Before the first write: a buffer that came back with the flag still up would be released and
  // not refilled.
  setStopFlag(false);
  // Queue everything before the device starts, so that it never runs dry
  // between the first writes.
  output_->pause();
  for (int i = 0; i < filled; ++i) output_->write(&playbackPool_[i]);
  output_->restart();
  return 1;
}

// All ten buffers go to the input; the output gets its first one when the input has filled it.
void Transport::startPlayThrough() {
  if (!input_ || !output_) return;
  fitToFrames(playThroughPool_, kPlayThroughBufferBytes, devices_.recordingFormat.blockAlign);
  processor_.SetStreamFormat(&devices_.recordingFormat);
  processor_.Reset();
  setStopFlag(false);
  for (WaveHeader& header : playThroughPool_) {
    input_->prepare(&header);
    input_->addBuffer(&header);
  }
  input_->start();
}

void Transport::stopPlayThrough() {
  setStopFlag(true);
  if (input_) input_->reset();
  if (output_) output_->reset();
  clearPlayThroughMemory();
}

// ---- The buffer messages ---------------------------------------------------

bool Transport::handleMessage(const Message& message) {
  auto* header = reinterpret_cast<WaveHeader*>(message.first);
  // Just the queue messages ask for this. A release has to happen for an old stream as well, or
  // the header would stay prepared.
  const bool current = message.second == stream() && !stop_.load(std::memory_order_relaxed);
  switch (message.id) {
    case UM_OUTBUF_DONE:
      release(output_.get(), header);
      return true;
    case UM_OUTBUF_QUEUE:
      if (current && output_) {
        // Live input is processed here, between the two devices. File data was already processed
        // in the callback and must not go through the Processor twice.
        if (playThrough_) processBlock(header->data, static_cast<int32_t>(header->bufferLength));
        output_->prepare(header);
        output_->write(header);
      }
      return true;
    case UM_INBUF_DONE:
      release(input_.get(), header);
      return true;
    case UM_INBUF_QUEUE:
      if (current && input_) {
        input_->prepare(header);
        input_->addBuffer(header);
      }
      return true;
    case MSG_COMMAND:
      break;
    default:
      return false;
  }
  const uint32_t command = message.first & 0xFFFF;
  switch (command) {
    case CMD_PLAY: playCommand(); return true;
    case CMD_STOP: stopCommand(static_cast<uint32_t>(message.first) & ~0xFFFFu, message.second); return true;
    case CMD_PLAY_LOOPED: playLoopedCommand(); return true;
    case CMD_PLAY_THRU: playThroughCommand(); return true;
    case CMD_CLOSE: closeOpenFile(); return true;
    default: return false;
  }
}

// ---- Commands -------------------------------------------------------------

void Transport::stopCommand(uint32_t modifiers, uintptr_t stream) {
  if (modifiers & (STOP_OUTPUT_FAILED | STOP_INPUT_FAILED)) {
    deviceFailed((modifiers & STOP_OUTPUT_FAILED) != 0, stream);
    return;
  }
  // Posted when the last buffer came back; one from a stream that has since
  // been stopped or restarted is old news.
  if ((modifiers & STOP_END_OF_FILE) && (!playing_ || stream != this->stream())) return;
  if (playThrough_) {
    stopPlayThrough();
    playing_ = false;
    view_.clearOutputMeters();
    view_.showPlayButton(false);
    return;
  }
  // The buffer with the end was the last one queued, so the device is not reset and the stop flag
  // stays down. The read result is reported before the rewind touches the file.
  if (modifiers & STOP_END_OF_FILE) {
    playing_ = false;
    view_.clearOutputMeters();
    view_.showPlayButton(false);
    reportReadProblem();
    file_.rewindCurrentFile();
    clearPlaybackMemory();
    return;
  }
  if (playing_) {
    playing_ = false;
    // The flag must be up before the reset and stay up for the rewind or close below: a callback
    // would otherwise refill from the file and move its position again.
    setStopFlag(true);
    if (output_) output_->reset();
    view_.clearOutputMeters();
    view_.showPlayButton(false);
  }
  if (modifiers & STOP_CLOSE_FILE) {
    if (!fileOpen_) return;
    file_.closeCurrentFile();
    clearPlaybackMemory();
    fileOpen_ = false;
    view_.enableMenuItem(CMD_CLOSE, false);
    view_.enableMenuItem(CMD_SAVE, false);
    view_.redrawMenuBar();
    view_.showPlayButton(false);
    return;
  }
  if (fileOpen_) file_.rewindCurrentFile();
  view_.showPlayButton(false);
}

void Transport::playCommand() {
  // Play while playing starts again from the beginning.
  if (playing_) stopCommand(0);
  if (playThrough_) {
    if (!input_ || !output_) return;
    playing_ = true;
    startPlayThrough();
    view_.redrawMenuBar();
    view_.showPlayButton(true);
    return;
  }
  if (fileOpen_ && !output_) {
    // A device that failed was closed; it may work again.
    const int result = openOutput(file_.format(), fileOutputCallback);
    if (result != DEVICE_OK) {
      outputError(kOutputOpenText, result);
      playing_ = false;
      return;
    }
  }
  if (startFilePlayback() == 1) {
    playing_ = true;
    view_.showPlayButton(true);
  } else {
    playing_ = false;
  }
}

void Transport::deviceFailed(bool output, uintptr_t stream) {
  // A report of a stream that has been stopped or restarted since: that one
  // is over (a device that still fails reports again).
  if (stream != this->stream()) return;
  DeviceThread* device = output ? static_cast<DeviceThread*>(output_.get()) : input_.get();
  if (device == nullptr) return;
  // Fetched before closing, which destroys the device object and its error with it.
  const int error = device->streamError();
  if (playThrough_) {
    playThroughOff();
  } else {
    if (playing_) stopCommand(0);
    // Not used again: Play opens the device anew.
    closeOutput();
  }
  prompts_.showMessage(output ? kOutputErrorCaption : kInputErrorCaption,
                       std::string(output ? kOutputFailedText : kInputFailedText) +
                           deviceErrorText(error != DEVICE_OK ? error : DEVICE_FAILED),
                       MessageIcon::None);
}

void Transport::reportReadProblem() {
  // The data ends where a file that was cut short before it was opened ends
  // (an interrupted recording): that is its end, not a failure.
  const int result = file_.lastResult();
  // Asked separately because a file cut short during playback can end in WAVE_ERR_TRUNCATED too,
  // which the next line would otherwise take for its normal end.
  const bool shorter = file_.shrankSinceOpened();
  if (!shorter && (result == 0 || result == WAVE_ERR_TRUNCATED)) return;
  const std::string why = shorter ? "the file became shorter while it played"
                                  : describeWaveResult(result, file_.lastSystemError());
  prompts_.showMessage(loadString(IDS_CAPTION),
                       "Playback of " + file_.fileName() + " stopped early: " + why + ".",
                       MessageIcon::Warning);
}

// Takes effect at the next refill that meets the end of the data. If the end mark is already set,
// the current playback still runs out.
void Transport::playLoopedCommand() {
  const bool looping = loop_.load(std::memory_order_relaxed) == 0;
  loop_.store(looping ? 1 : 0, std::memory_order_relaxed);
  view_.checkMenuItem(CMD_PLAY_LOOPED, looping);
  if (!playing_ && fileOpen_) file_.rewindCurrentFile();
}

void Transport::playThroughCommand() {
  if (playThrough_) {
    playThroughOff();
  } else {
    playThroughOn();
  }
}

void Transport::outputError(const char* text, int result) {
  prompts_.showMessage(kOutputErrorCaption, std::string(text) + deviceErrorText(result),
                       MessageIcon::None);
}

void Transport::playThroughOn() {
  if (playing_) stopCommand(0);
  if (!closeOpenFile()) return;
  clearPlayThroughMemory();
  int result = openInput(devices_.recordingFormat, playThroughCallback);
  if (result != DEVICE_OK) {
    prompts_.showMessage(kInputErrorCaption, "Could not open input device", MessageIcon::None);
    view_.checkMenuItem(CMD_PLAY_THRU, false);
    return;
  }
  // Both devices use the recording format, since each buffer passes from one to the other. If this
  // open fails, the input is closed again, so the mode is entered with both devices or not at all.
  result = openOutput(devices_.recordingFormat, playThroughCallback);
  if (result != DEVICE_OK) {
    outputError(kFullDuplexText, result);
    closeInput();
    view_.checkMenuItem(CMD_PLAY_THRU, false);
    return;
  }
  view_.checkMenuItem(CMD_PLAY_THRU, true);
  playThrough_ = true;
  setStopFlag(false);
  enablePlayThroughItems(false);
  view_.redrawMenuBar();
}

void Transport::playThroughOff() {
  // Must run while playThrough_ is still true, so that stopCommand() takes its play-through branch
  // and resets both devices.
  if (playing_) stopCommand(0);
  setStopFlag(false);
  playThrough_ = false;
  closeOutput();
  if (input_) input_->reset();
  clearPlayThroughMemory();
  closeInput();
  enablePlayThroughItems(true);
  view_.redrawMenuBar();
  view_.checkMenuItem(CMD_PLAY_THRU, false);
}

void Transport::enablePlayThroughItems(bool enabled) {
  for (uint32_t command : kPlayThroughGrayed) view_.enableMenuItem(command, enabled);
}

bool Transport::closeOpenFile() {
  if (!fileOpen_) return true;
  if (view_.askSaveProcessed() == SaveAnswer::Cancel) return false;
  stopCommand(STOP_CLOSE_FILE);
  view_.updateWindowTitle();
  closeOutput();
  return true;
}

void Transport::fileOpened() {
  // Marked first: if the device does not open, openOutputForFile() closes the file through
  // stopCommand(STOP_CLOSE_FILE), which returns early unless fileOpen_ is set.
  markFileOpen();
  openOutputForFile();
}

void Transport::markFileOpen() {
  fileOpen_ = true;
  view_.enableMenuItem(CMD_CLOSE, true);
  view_.enableMenuItem(CMD_SAVE, true);
  view_.redrawMenuBar();
  view_.updateWindowTitle();
}

void Transport::openOutputForFile() {
  const int result = openOutput(file_.format(), fileOutputCallback);
  if (result == DEVICE_OK) return;
  outputError(kOutputOpenText, result);
  stopCommand(STOP_CLOSE_FILE);
  view_.updateWindowTitle();
  closeOutput();
}

void Transport::selectDevicesCommand() {
  if (playing_) stopCommand(0);
}

// ---- Devices --------------------------------------------------------------

int Transport::openOutput(const WaveFormat& format, WaveCallback callback) {
  // A device that will not close (buffers still queued) is not replaced.
  if (output_) {
    const int closed = closeOutput();
    if (closed != DEVICE_OK) return closed;
  }
  return WaveOut::open(sound_, devices_.selectedOutput, deviceFormat(format), callback,
                       reinterpret_cast<uintptr_t>(this), &output_);
}

int Transport::openInput(const WaveFormat& format, WaveCallback callback) {
  return openInput(format, callback, reinterpret_cast<uintptr_t>(this));
}

int Transport::openInput(const WaveFormat& format, WaveCallback callback, uintptr_t instance) {
  if (input_) {
    const int closed = closeInput();
    if (closed != DEVICE_OK) return closed;
  }
  return WaveIn::open(sound_, devices_.selectedInput, deviceFormat(format), callback, instance, &input_);
}

int Transport::closeOutput() {
  if (!output_) return DEVICE_OK;
  const int result = output_->close();
  // A device that refuses to close is kept, so that its queued headers still have an owner and a
  // later call can try again.
  if (result == DEVICE_OK) output_.reset();
  return result;
}

int Transport::closeInput() {
  if (!input_) return DEVICE_OK;
  const int result = input_->close();
  if (result == DEVICE_OK) input_.reset();
  return result;
}

}  // namespace quellix
