#include "audio/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "audio/commands.h"
#include "audio/string_table.h"
#include "formats/wave_layout.h"
#include "platform/little_endian.h"
#include "platform/safe_replace.h"

namespace quellix {

namespace {

constexpr const char* kInputErrorCaption = "Input Error";
constexpr const char* kOutputErrorCaption = "Output Error";
constexpr const char* kFullDuplexText =
    "Could not open output device.  Your sound card may\rnot support full-duplex audio in the "
    "chosen format.\r\r";
// 20 * log10(32768) - 40: the meter's 0 is -40 dB, its 40 is 0 dB.
constexpr double kLevelOffset = 50.3089987;

}  // namespace

int32_t recordingLevel(const uint8_t* data, uint32_t bytesRecorded) {
  const uint32_t values = bytesRecorded / 2;
  if (values == 0) return 0;
  int32_t peak = INT16_MIN;
  for (uint32_t i = 0; i < values; ++i) {
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    if (v > peak) peak = v;
  }
  if (peak < 0) peak = -peak;
  if (peak == 0) return 0;
  const auto level = static_cast<float>(20.0 * std::log10(static_cast<double>(peak)) - kLevelOffset);
  return static_cast<int32_t>(level);
}

int32_t recordingLevel(const uint8_t* data, uint32_t bytesRecorded, uint16_t bitsPerSample) {
  if (bitsPerSample != 24) return recordingLevel(data, bytesRecorded);
  // The top two bytes of each sample are its 16-bit value.
  constexpr uint32_t kMaxSamples = 4096;
  uint8_t top[2 * kMaxSamples];
  const uint32_t samples = std::min(bytesRecorded / 3, kMaxSamples);
  for (uint32_t i = 0; i < samples; ++i) {
    top[2 * i] = data[3 * i + 1];
    top[2 * i + 1] = data[3 * i + 2];
  }
  return recordingLevel(top, 2 * samples);
}

namespace {

// Fills in the sizes of the 56-byte header of a recording whose finish
// failed, for the whole frames that reached the disk (4-byte fields written
// in place need no room on the disk). Returns 0 or an errno value.
int sealRecording(const std::string& path, uint32_t blockAlign) {
  constexpr uint32_t kHeaderBytes = kClassicHeaderBytes;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : 0;
  uint64_t data = 0;
  if (error == 0 && static_cast<uint64_t>(st.st_size) > kHeaderBytes) {
    data = static_cast<uint64_t>(st.st_size) - kHeaderBytes;
    data -= data % blockAlign;
    if (data > UINT32_MAX - kHeaderBytes) data = (UINT32_MAX - kHeaderBytes) / blockAlign * blockAlign;
  }
  const auto put = [&](off_t at, uint32_t value) {
    uint8_t field[4];
    storeLe32(field, value);
    if (error == 0 && ::pwrite(fd, field, 4, at) != 4) error = errno != 0 ? errno : EIO;
  };
  // The pad byte after odd data is left out: the data ends the file.
  put(kClassicRiffSizeAt, static_cast<uint32_t>(kHeaderBytes - 8 + data));
  put(kClassicFrameCountAt, static_cast<uint32_t>(data / blockAlign));
  put(kClassicDataSizeAt, static_cast<uint32_t>(data));
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(kHeaderBytes + data)) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

int32_t recordedKilobytes(uint32_t totalBytes) {
  return static_cast<int32_t>(static_cast<double>(totalBytes) * 0.001);
}

Recorder::Recorder(Transport& transport, std::string tempPath)
    : transport_(transport), tempPath_(std::move(tempPath)) {}

Recorder::~Recorder() {
  if (recording_) discard();
}

void Recorder::setDialog(MessageTarget* dialog) {
  // The callbacks post under the input lock.
  std::lock_guard lock(transport_.inputLock_);
  dialog_.store(dialog, std::memory_order_release);
}

void Recorder::resetInput() {
  if (transport_.input_) transport_.input_->reset();
}

void Recorder::postDialog(uint32_t id, uintptr_t first, uintptr_t second) {
  if (MessageTarget* dialog = dialog_.load(std::memory_order_acquire)) dialog->post({id, first, second});
}

bool Recorder::beforeDialog() {
  Transport& t = transport_;
  if (t.playing()) t.stopCommand(0);
  if (t.fileOpen()) {
    if (t.view_.askSaveProcessed() == SaveAnswer::Cancel) return false;
    t.stopCommand(STOP_CLOSE_FILE);
    t.view_.updateWindowTitle();
    if (t.closeOutput() != DEVICE_OK) {
      t.prompts_.showMessage(kOutputErrorCaption, "Could not close output device", MessageIcon::None);
    }
  }
  t.clearPlaybackMemory();
  return true;
}

void Recorder::afterDialog(bool saved) {
  Transport& t = transport_;
  for (WaveHeader& header : t.recordingPool_) Transport::release(t.input_.get(), &header);
  if (saved) {
    const int closed = t.closeInput();
    if (closed != DEVICE_OK) {
      t.prompts_.showMessage(kInputErrorCaption,
                             std::string("Could not close input device.  \r\r") + deviceErrorText(closed),
                             MessageIcon::None);
    }
    // A saved file that could not be opened has said so already; there is
    // no format to open the output device in.
    if (t.fileOpen()) {
      const int opened = t.openOutput(t.file_.format(), Transport::fileOutputCallback);
      if (opened != DEVICE_OK) {
        t.prompts_.showMessage(kOutputErrorCaption, std::string(kFullDuplexText) + deviceErrorText(opened),
                               MessageIcon::None);
      }
    }
  } else {
    t.closeInput();
  }
  t.clearPlaybackMemory();
}

bool Recorder::start() {
  Transport& t = transport_;
  const WaveFormat& format = t.devices_.recordingFormat;
  if (tempPath_.empty()) {
    t.prompts_.showMessage(loadString(IDS_CAPTION),
                           "There is no private folder for the recording: it cannot be made.",
                           MessageIcon::Warning);
    return false;
  }
  // The writer is shared with the callbacks of an input device that may
  // still be open from the last recording: it changes under the input lock.
  const auto abandonFile = [this] {
    std::lock_guard lock(transport_.inputLock_);
    if (writer_.file) writer_.file->close();
    writer_ = WaveWriter{};
    ::unlink(tempPath_.c_str());
  };
  int created = 0;
  int error = 0;
  {
    std::lock_guard lock(t.inputLock_);
    writer_ = WaveWriter{};
    created = createWave(writer_, tempPath_, format);
    error = writerError();
  }
  if (created != 0) {
    abandonFile();
    t.prompts_.showMessage(loadString(IDS_CAPTION),
                           "Could not create the file for the recording: " + writeErrorText(error) + ".",
                           MessageIcon::Warning);
    return false;
  }
  const int opened = t.openInput(format, recordCallback, reinterpret_cast<uintptr_t>(this));
  if (opened != DEVICE_OK) {
    abandonFile();
    t.prompts_.showMessage(kInputErrorCaption,
                           std::string("Could not open input device.  \r\r") + deviceErrorText(opened),
                           MessageIcon::None);
    return false;
  }
  {
    std::lock_guard lock(t.inputLock_);
    beginWaveData(writer_);
    total_ = 0;
    blockAlign_ = format.blockAlign != 0 ? format.blockAlign : 1;
    bitsPerSample_ = format.bitsPerSample;
    finished_ = false;
    finishError_ = 0;
    faulted_ = false;
  }
  t.setStopFlag(false);
  recording_ = true;
  // Whole frames in each buffer: a 24-bit frame of 3 or 6 bytes does not divide it.
  const uint32_t bufferBytes = Transport::kPlaybackBufferBytes - Transport::kPlaybackBufferBytes % blockAlign_;
  for (WaveHeader& header : t.recordingPool_) {
    header.bufferLength = bufferBytes;
    t.input_->prepare(&header);
    t.input_->addBuffer(&header);
  }
  t.input_->start();
  return true;
}

int Recorder::stop() {
  Transport& t = transport_;
  recording_ = false;
  t.setStopFlag(true);
  if (t.input_) t.input_->reset();
  // Every queued buffer came back in the reset; when none was queued (all
  // of them waiting to be queued again), nothing finished the file.
  std::lock_guard lock(t.inputLock_);
  finishFile();
  return finishError_;
}

void Recorder::discard() {
  stop();
  ::unlink(tempPath_.c_str());
}

uint32_t Recorder::totalBytes() {
  std::lock_guard lock(transport_.inputLock_);
  return total_;
}

void Recorder::finishFile(int writeError) {
  if (finished_) return;
  finished_ = true;
  const int result = finishWave(writer_, total_ / blockAlign_);
  if (writeError == 0 && result == 0) return;
  // The end did not reach the disk, or the header was not completed: what
  // did reach it is made a readable recording.
  finishError_ = writeError != 0 ? writeError : writerError();
  sealRecording(tempPath_, blockAlign_);
}

Recorder::SaveResult Recorder::save(const std::string& destination, const std::string& fileName) {
  Transport& t = transport_;
  if (const int error = copyReplacing(tempPath_, destination)) {
    t.prompts_.showMessage(loadString(IDS_CAPTION),
                           "The recording could not be saved as " + destination + ": " +
                               writeErrorText(error) + ".\r\rIt is kept: choose another name or place.",
                           MessageIcon::Warning);
    return SaveResult::CopyFailed;
  }
  if (!t.file_.setPath(destination, fileName) || t.file_.openCurrentFile() != 0) return SaveResult::OpenFailed;
  t.markFileOpen();
  return SaveResult::Saved;
}

void Recorder::recordCallback(const void*, uint32_t message, uintptr_t instance, WaveHeader* header) {
  auto* r = reinterpret_cast<Recorder*>(instance);
  if (message == kInputFailed) {
    std::lock_guard lock(r->transport_.inputLock_);
    if (r->transport_.stop_.load(std::memory_order_relaxed) || r->faulted_) return;
    r->faulted_ = true;
    r->postDialog(UM_REC_FAULT, kRecordingInputFailed,
                  static_cast<uintptr_t>(r->transport_.input_ ? r->transport_.input_->streamError() : DEVICE_FAILED));
    return;
  }
  if (message == kInputData) r->handleBuffer(header);
}

void Recorder::handleBuffer(WaveHeader* header) {
  Transport& t = transport_;
  std::lock_guard lock(t.inputLock_);
  const uintptr_t stream = t.stream();
  const auto h = reinterpret_cast<uintptr_t>(header);
  t.post(UM_INBUF_DONE, h, stream);
  if (t.stop_.load(std::memory_order_relaxed)) {
    if (!finished_) {
      int writeError = 0;
      if (!faulted_) {
        const auto recorded = static_cast<int32_t>(header->bytesRecorded);
        const int32_t appended = writeWave(writer_, header->data, recorded);
        total_ += static_cast<uint32_t>(appended);
        if (appended < recorded) writeError = writerError();
      }
      finishFile(writeError);
    }
    return;
  }
  // After a fault the buffers are not kept or queued again: the recording
  // holds what the device delivered until then.
  if (faulted_) return;
  const auto length = static_cast<int32_t>(header->bufferLength);
  const int32_t appended = writeWave(writer_, header->data, length);
  total_ += static_cast<uint32_t>(appended);
  if (appended < length) {
    faulted_ = true;
    postDialog(UM_REC_FAULT, kRecordingWriteFailed, static_cast<uintptr_t>(writerError()));
    return;
  }
  if (header->bytesRecorded > 0) {
    postDialog(UM_REC_LEVEL, static_cast<uintptr_t>(static_cast<intptr_t>(recordingLevel(header->data, header->bytesRecorded, bitsPerSample_))));
    postDialog(UM_REC_KBYTES, static_cast<uintptr_t>(recordedKilobytes(total_)));
  }
  t.post(UM_INBUF_QUEUE, h, stream);
}

}  // namespace quellix
