#pragma once
// Recording the input device, unprocessed, into a WAVE file in the recording
// format. While recording, the input device's callback appends every filled
// buffer to a temporary file in the user's private folder and posts the
// input level and the kilobytes recorded to the Record dialog; the GUI
// thread only re-queues the buffers (the transport's buffer messages). When
// the recording stops, the first buffer that comes back finishes the file;
// the user then picks a name, and a checked copy of the temporary file is
// opened as the current file.
//
// Faults: a temporary file that cannot be created, an input device that
// fails while recording, a disk that fills up and a copy that fails are each
// told to the user; what was recorded up to then is kept, and a copy that
// failed may be tried again under another name.
//
// Threads and locks: recordCallback runs on the input device's thread and
// holds the transport's input lock for the whole of one buffer, file writes
// included; the GUI thread raises the stop flag before it resets the device.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "audio/transport.h"
#include "audio/wave_writer.h"
#include "platform/message_target.h"

namespace quellix {

// Posted to the Record dialog (besides UM_REC_KBYTES): the level meter's new
// position, and a recording that stopped by itself (first parameter one of
// RecordingFault, second an errno value or a device result).
inline constexpr uint32_t UM_REC_LEVEL = 1026;
inline constexpr uint32_t UM_REC_FAULT = 1285;
enum RecordingFault : uint32_t { kRecordingInputFailed = 1, kRecordingWriteFailed = 2 };

// The meter position for a buffer: the largest of its bytesRecorded / 2
// signed 16-bit little-endian values (its magnitude when negative) in
// decibels relative to 32768, plus 40, truncated; 0 for a peak of 0.
int32_t recordingLevel(const uint8_t* data, uint32_t bytesRecorded);
// The same for samples of `bitsPerSample`: a 24-bit sample counts by its top
// 16 bits (its second and third bytes); other sizes as above.
int32_t recordingLevel(const uint8_t* data, uint32_t bytesRecorded, uint16_t bitsPerSample);
// What the "KB Recorded" text shows for `totalBytes`: the whole thousands.
int32_t recordedKilobytes(uint32_t totalBytes);

class Recorder {
 public:
  enum class SaveResult {
    Saved,       // copied and opened as the current file
    CopyFailed,  // told to the user; the recording is kept for another try
    OpenFailed,  // copied, but openCurrentFile refused it (after its message)
  };

  // `tempPath`: the private temporary file (empty when there is none).
  Recorder(Transport& transport, std::string tempPath);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Where the level, kilobyte and fault messages go (null: nowhere). Once
  // this returns, no callback posts to the previous one any more.
  void setDialog(MessageTarget* dialog);
  // The input device reset, as a Record dialog that closes without a
  // recording leaves it.
  void resetInput();

  // The Record command before its dialog: Stop, the save question and
  // closing the open file (false: the user cancelled), the shared buffer
  // block cleared.
  bool beforeDialog();
  // After the dialog: the headers released, the input device closed and,
  // when a recording was saved and opened, the output device opened for it.
  void afterDialog(bool saved);

  // Start: creates the temporary file, opens the input device and queues
  // every recording buffer. False (after saying why) when nothing records.
  bool start();
  // Stop: the device reset and the file finished. Returns 0, or the errno
  // of a last write that failed (then the file's header is made to cover
  // what reached the disk, and that much can be saved).
  int stop();
  // The close box while recording: stopped and the temporary file deleted.
  void discard();
  // Copies the finished recording to `destination` (full path) and opens it
  // as the current file named `fileName`.
  SaveResult save(const std::string& destination, const std::string& fileName);

  bool recording() const { return recording_; }
  const std::string& tempPath() const { return tempPath_; }
  // Bytes appended to the temporary file so far (GUI thread: after a stop).
  uint32_t totalBytes();

  static void recordCallback(const void* device, uint32_t message, uintptr_t instance,
                             WaveHeader* header);

 private:
  void handleBuffer(WaveHeader* header);
  // The errno of the writer's last failure (EIO when it named none).
  int writerError() const { return writer_.systemError != 0 ? writer_.systemError : EIO; }
  void postDialog(uint32_t id, uintptr_t first, uintptr_t second = 0);
  // Finishes the temporary file unless a returned buffer did (input lock
  // held); `writeError`: a last append that failed.
  void finishFile(int writeError = 0);

  Transport& transport_;
  const std::string tempPath_;
  std::atomic<MessageTarget*> dialog_{nullptr};
  bool recording_ = false;  // GUI thread
  // Under the input lock.
  WaveWriter writer_;
  uint32_t total_ = 0;
  uint32_t blockAlign_ = 1;
  uint16_t bitsPerSample_ = 16;  // of the recording format, for the level
  bool finished_ = true;
  int finishError_ = 0;  // errno of a failed finish, 0 if none
  bool faulted_ = false;  // the device or the disk failed: nothing more is appended
};

}  // namespace quellix
