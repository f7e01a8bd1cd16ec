#pragma once
// The one sound file the user has open: its path, its name for the window
// title, and the reader that playback and rendering take blocks from. PCM
// WAVE is read by our WAVE reader; what it does not read (other containers,
// compressed WAVE) by the libsndfile reader, both presenting a WaveFormat and
// its little-endian samples. Why a file is refused is told through the
// prompts, in the program's own words.
//
// Thread safety: used by one thread at a time (the device thread while the
// file plays, the GUI thread otherwise); no locks.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "audio/sound_file.h"
#include "audio/wave_reader.h"
#include "formats/sample_format.h"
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

  // Whether files of every sample format of formats/ open (up to
  // `maxChannels`: any count for the render, 2 for the program), rather than
  // 8/16-bit PCM only. Off by default.
  void setEveryFormat(bool on, uint16_t maxChannels = kMaxRenderChannels) {
    everyFormat_ = on;
    maxChannels_ = maxChannels;
  }
  // The file comes from a pipe: its declared data size is not trusted and
  // the data runs to the end of the file.
  void setStreamed(bool on) { reader_.streamed = on; }

  // Opens the file at the full path, whatever its name: 0, or -100 (cannot
  // be opened or parsed, a folder, an empty file, a damaged container),
  // -101 (not PCM, or an encoding that cannot be decoded), -103 (no data
  // chunk), each after its message.
  int openCurrentFile();
  // Back to the first data byte (seekWaveData, or the start of the stream).
  int rewindCurrentFile();
  // Reads n bytes into dst. Returns 1 when the data has ended (the rest of
  // dst, from *delivered on, is silence; a read error looks the same) and 0
  // while there is more.
  int readCurrentBlock(uint8_t* dst, int32_t n, int32_t* delivered);
  // Closes whichever reader is open.
  void closeCurrentFile();

  bool isOpen() const { return reader_.file != nullptr || sound_.handle != nullptr; }
  // The file's format; only while open.
  const WaveFormat& format() const { return sound_.handle ? sound_.format : *reader_.format; }
  // Which reader holds the file: our WAVE reader (reader()) or libsndfile's (sound()).
  bool isSoundFile() const { return sound_.handle != nullptr; }
  WaveReader& reader() { return reader_; }
  const SoundReader& sound() const { return sound_; }
  // The container the file is in (WAVE for our reader's files).
  SoundContainer container() const { return isSoundFile() ? sound_.container : SoundContainer::Wave; }
  // A short English text for lastResult(), for messages that name a cause.
  std::string describeLastResult() const;
  // The result of the last reader operation that failed in openCurrentFile
  // or readCurrentBlock (0 if none), and its errno, to name a cause.
  int lastResult() const { return lastResult_; }
  int lastSystemError() const { return lastSystemError_; }
  // Whether the open file is now shorter than when it was opened (someone
  // cut it while it was open).
  bool shrankSinceOpened() const;

 private:
  void warn(int stringId);
  // The message of a file neither reader opens, saying why where it can.
  void warnOpenFailure();
  void warn(const std::string& text);
  // The steps of openCurrentFile: a path that holds no file, our WAVE reader
  // and the libsndfile reader for what ours does not read.
  bool refusePath();
  int openWithSoundFile(int waveResult);
  int refuseEncoding();
  int acceptFormat(const WaveFormat& f, const uint8_t* extra);
  int acceptSoundFile();

  Prompts& prompts_;
  std::atomic<int32_t>& playLooped_;
  std::string fullPath_;
  std::string fileName_;
  WaveReader reader_;
  SoundReader sound_;
  int lastResult_ = 0;
  int lastSystemError_ = 0;
  int64_t openedLength_ = -1;  // the file's length when it was opened
  bool everyFormat_ = false;
  uint16_t maxChannels_ = kMaxRenderChannels;  // with everyFormat_
};

}  // namespace quellix
