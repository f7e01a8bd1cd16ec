#include "audio/current_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "audio/open_failure.h"
#include "audio/string_table.h"
#include "formats/sample_format.h"

namespace quellix {

CurrentFile::CurrentFile(Prompts& prompts, std::atomic<int32_t>& playLooped)
    : prompts_(prompts), playLooped_(playLooped) {}

namespace {

// The WAVE encodings our own reader decides on (PCM, float, EXTENSIBLE);
// every other tag is a compressed encoding for libsndfile.
bool isOwnWaveTag(uint16_t tag) {
  return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE;
}

int64_t lengthOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

CurrentFile::~CurrentFile() { closeCurrentFile(); }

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

void CurrentFile::warn(int stringId) { warn(std::string(loadString(stringId))); }

void CurrentFile::warn(const std::string& text) {
  prompts_.showMessage(loadString(IDS_CAPTION), text, MessageIcon::Warning);
}

bool CurrentFile::refusePath() {
  // A missing file is told by the reader's failure, in the program's first message.
  const PathKind kind = examinePath(fullPath_);
  if (kind != PathKind::Folder && kind != PathKind::Empty) return false;
  lastResult_ = kind == PathKind::Folder ? WAVE_ERR_OPEN : WAVE_ERR_NOT_WAVE;
  lastSystemError_ = kind == PathKind::Folder ? EISDIR : 0;
  warn(describeOpenFailure(fullPath_, lastResult_, lastSystemError_));
  return true;
}

void CurrentFile::warnOpenFailure() {
  // What is wrong with the file, where that is known; the program's first
  // message (resources running low) for what is left, such as memory.
  const std::string why = describeOpenFailure(fullPath_, lastResult_, lastSystemError_);
  if (why.empty()) {
    warn(IDS_OPEN_WAVE_FAILED);
  } else {
    warn(why);
  }
}

int CurrentFile::openWithSoundFile(int waveResult) {
  const int r = openSound(fullPath_, sound_);
  if (r == 0) return 0;
  const SoundContainer found = sniffContainer(fullPath_);
  const bool otherContainer = found != SoundContainer::Other && found != SoundContainer::Wave;
  if (otherContainer && (r == SOUND_ERR_ENCODING || r == SOUND_ERR_MALFORMED)) {
    // A container libsndfile knows, which it cannot read. A broken WAVE
    // file is our reader's to report.
    lastResult_ = r;
    warn(r == SOUND_ERR_ENCODING ? undecodableMessage(soundContainerName(found), "")
                                 : damagedMessage(soundContainerName(found), sound_.detail));
    return r == SOUND_ERR_ENCODING ? -101 : -100;
  }
  // Neither reader knows it: the WAVE reader's cause stands.
  lastResult_ = waveResult;
  lastSystemError_ = reader_.systemError;
  warnOpenFailure();
  return -100;
}

int CurrentFile::refuseEncoding() {
  const uint16_t tag = reader_.format->formatTag;
  closeWave(reader_);
  if (openSound(fullPath_, sound_) == 0) return 0;
  lastResult_ = SOUND_ERR_ENCODING;
  warn(undecodableMessage("WAVE", encodingName(tag)));
  return -101;
}

int CurrentFile::acceptFormat(const WaveFormat& f, const uint8_t* extra) {
  StreamFormat stream;
  if (const int r = describeStream(f, extra, maxChannels_, &stream)) {
    warn("The " + std::string(soundContainerName(container())) + " file cannot be opened by Quellix: " +
         describeFormatError(r, f) + ".");
    return -101;
  }
  return 0;
}

// A file libsndfile opened: its format checked as a WAVE file's is.
int CurrentFile::acceptSoundFile() {
  if (everyFormat_) {
    if (const int refused = acceptFormat(sound_.format, nullptr)) {
      closeSound(sound_);
      return refused;
    }
  }
  openedLength_ = lengthOf(fullPath_);
  playLooped_.store(0, std::memory_order_relaxed);
  return 0;
}

int CurrentFile::openCurrentFile() {
  lastResult_ = 0;
  lastSystemError_ = 0;
  closeSound(sound_);
  if (refusePath()) return -100;
  if (const int r = openWave(fullPath_, reader_)) {
    if (r == WAVE_ERR_NOT_WAVE) {
      // Another container, or a WAVE file our reader cannot parse.
      if (const int refused = openWithSoundFile(r)) return refused;
      return acceptSoundFile();
    }
    lastResult_ = r;
    lastSystemError_ = reader_.systemError;
    warnOpenFailure();
    return -100;
  }
  if (!isOwnWaveTag(reader_.format->formatTag)) {
    // Compressed WAVE: libsndfile decodes it, or its encoding is named.
    if (const int refused = refuseEncoding()) return refused;
    return acceptSoundFile();
  }
  if (everyFormat_) {
    if (const int refused = acceptFormat(*reader_.format, extraFormatBytes(*reader_.format))) {
      closeWave(reader_);
      return refused;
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
  const int64_t now = isSoundFile() ? lengthOf(fullPath_) : reader_.file->length();
  return now >= 0 && now < openedLength_;
}

int CurrentFile::rewindCurrentFile() {
  // Reading starts afresh: earlier read failures no longer count.
  lastResult_ = 0;
  lastSystemError_ = 0;
  if (isSoundFile()) return seekSoundStart(sound_);
  return seekWaveData(reader_);
}

int CurrentFile::readCurrentBlock(uint8_t* dst, int32_t n, int32_t* delivered) {
  if (n < 0) {
    *delivered = 0;
    return 1;
  }
  const int r = isSoundFile() ? readSound(sound_, n, dst, delivered) : readWave(reader_, n, dst, delivered);
  if (r != 0) {
    lastResult_ = r;
    lastSystemError_ = isSoundFile() ? 0 : reader_.systemError;
  }
  if (*delivered == n) return 0;
  const bool unsigned8 = isOpen() && format().formatTag == WAVE_FORMAT_PCM && format().bitsPerSample == 8;
  const uint8_t silence = unsigned8 ? 0x80 : 0x00;
  std::memset(dst + *delivered, silence, static_cast<size_t>(n - *delivered));
  return 1;
}

void CurrentFile::closeCurrentFile() {
  closeWave(reader_);
  closeSound(sound_);
}

std::string CurrentFile::describeLastResult() const {
  if (lastResult_ >= SOUND_ERR_OPEN && lastResult_ <= SOUND_ERR_FORMAT) {
    return describeSoundResult(lastResult_, sound_.detail, lastSystemError_);
  }
  return describeWaveResult(lastResult_, lastSystemError_);
}

}  // namespace quellix
