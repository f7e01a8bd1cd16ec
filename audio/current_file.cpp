#include "audio/current_file.h"

#include <cstring>

#include "audio/string_table.h"
#include "formats/sample_format.h"

namespace quellix {

CurrentFile::CurrentFile(Prompts& prompts, std::atomic<int32_t>& playLooped)
    : prompts_(prompts), playLooped_(playLooped) {}

CurrentFile::~CurrentFile() { closeWave(reader_); }

bool CurrentFile::setPath(std::string_view fullPath) {
  const size_t slash = fullPath.rfind('/');
  return setPath(fullPath, slash == std::string_view::npos ? fullPath : fullPath.substr(slash + 1));
}

bool CurrentFile::setPath(std::string_view fullPath, std::string_view fileName) {
  if (fullPath.size() >= kPathCapacity || fileName.size() >= kPathCapacity) return false;
  fullPath_ = fullPath;
  fileName_ = fileName;
  return true;
}

void CurrentFile::warn(int stringId) {
  prompts_.showMessage(loadString(IDS_CAPTION), loadString(stringId), MessageIcon::Warning);
}

int CurrentFile::openCurrentFile() {
  lastResult_ = 0;
  lastSystemError_ = 0;
  if (const int r = openWave(fullPath_, reader_)) {
    lastResult_ = r;
    lastSystemError_ = reader_.systemError;
    warn(IDS_OPEN_WAVE_FAILED);
    return -100;
  }
  if (everyFormat_) {
    StreamFormat stream;
    const WaveFormat& f = *reader_.format;
    if (const int r = describeStream(f, extraFormatBytes(f), kMaxRenderChannels, &stream)) {
      prompts_.showMessage(loadString(IDS_CAPTION), "The WAVE file cannot be opened by Quellix: " +
                                                        describeFormatError(r, f) + ".",
                           MessageIcon::Warning);
      closeWave(reader_);
      return -101;
    }
  } else if (reader_.format->formatTag != WAVE_FORMAT_PCM) {
    warn(IDS_NOT_PCM);
    closeWave(reader_);
    return -101;
  }
  if (const int r = seekWaveData(reader_)) {
    lastResult_ = r;
    lastSystemError_ = reader_.systemError;
    warn(IDS_NO_DATA_CHUNK);
    closeWave(reader_);
    return -103;
  }
  openedLength_ = reader_.file->length();
  playLooped_.store(0, std::memory_order_relaxed);
  return 0;
}

bool CurrentFile::shrankSinceOpened() const {
  if (!isOpen() || openedLength_ < 0) return false;
  const int64_t now = reader_.file->length();
  return now >= 0 && now < openedLength_;
}

int CurrentFile::rewindCurrentFile() {
  // Reading starts afresh: earlier read failures no longer count.
  lastResult_ = 0;
  lastSystemError_ = 0;
  return seekWaveData(reader_);
}

int CurrentFile::readCurrentBlock(uint8_t* dst, int32_t n, int32_t* delivered) {
  if (n < 0) {
    *delivered = 0;
    return 1;
  }
  const int r = readWave(reader_, n, dst, delivered);
  if (r != 0) {
    lastResult_ = r;
    lastSystemError_ = reader_.systemError;
  }
  if (*delivered == n) return 0;
  const uint8_t silence = reader_.format && reader_.format->bitsPerSample == 8 ? 0x80 : 0x00;
  std::memset(dst + *delivered, silence, static_cast<size_t>(n - *delivered));
  return 1;
}

void CurrentFile::closeCurrentFile() { closeWave(reader_); }

}  // namespace quellix
