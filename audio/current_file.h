#pragma once
// The one WAVE file the user has open: its path, its name for the window
// title, and the reader that playback and rendering take blocks from. Why a
// file is refused is told through the prompts, in the program's own words.
//
// Thread safety: used by one thread at a time (the device thread while the
// file plays, the GUI thread otherwise); no locks.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "audio/wave_reader.h"
#include "platform/prompts.h"

namespace quellix {

class CurrentFile {
 public:
  // The path and name fields hold 260 characters with their terminating zero.
  static constexpr size_t kPathCapacity = 260;

  // `playLooped` is the transport's Play Looped setting, switched off by
  // every successful open.
  CurrentFile(Prompts& prompts, std::atomic<int32_t>& playLooped);
  ~CurrentFile();
  CurrentFile(const CurrentFile&) = delete;
  CurrentFile& operator=(const CurrentFile&) = delete;

  // Sets the full path and the file name (the part after the last '/' unless
  // given). False, changing nothing, when either does not fit its field.
  bool setPath(std::string_view fullPath);
  bool setPath(std::string_view fullPath, std::string_view fileName);
  const std::string& fullPath() const { return fullPath_; }
  const std::string& fileName() const { return fileName_; }

  // Whether files of every sample format of formats/ open (any channel
  // count, for the render), rather than 8/16-bit PCM only. Off by default.
  void setEveryFormat(bool on) { everyFormat_ = on; }
  // The file comes from a pipe: its declared data size is not trusted and
  // the data runs to the end of the file.
  void setStreamed(bool on) { reader_.streamed = on; }

  // Opens the file at the full path: 0, or -100 (cannot be opened or
  // parsed), -101 (not PCM), -103 (no data chunk), each after its message.
  int openCurrentFile();
  // seekWaveData on the file: back to its first data byte.
  int rewindCurrentFile();
  // Reads n bytes into dst. Returns 1 when the data has ended (the rest of
  // dst, from *delivered on, is silence; a read error looks the same) and 0
  // while there is more.
  int readCurrentBlock(uint8_t* dst, int32_t n, int32_t* delivered);
  // closeWave on the file.
  void closeCurrentFile();

  bool isOpen() const { return reader_.file != nullptr; }
  // The file's format; only while open.
  const WaveFormat& format() const { return *reader_.format; }
  WaveReader& reader() { return reader_; }
  // The result of the last reader operation that failed in openCurrentFile
  // or readCurrentBlock (0 if none), and its errno, to name a cause.
  int lastResult() const { return lastResult_; }
  int lastSystemError() const { return lastSystemError_; }
  // Whether the open file is now shorter than when it was opened (someone
  // cut it while it was open).
  bool shrankSinceOpened() const;

 private:
  void warn(int stringId);

  Prompts& prompts_;
  std::atomic<int32_t>& playLooped_;
  std::string fullPath_;
  std::string fileName_;
  WaveReader reader_;
  int lastResult_ = 0;
  int lastSystemError_ = 0;
  int64_t openedLength_ = -1;  // the file's length when it was opened
  bool everyFormat_ = false;
};

}  // namespace quellix
