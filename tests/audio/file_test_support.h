#pragma once
// Files for the file and WAVE tests: a private folder per test, RIFF files
// assembled chunk by chunk (including broken ones), prompts that record
// what they were asked to show, and a file size limit for failing writes.

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wave_format.h"
#include "platform/prompts.h"

namespace quellix::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder (mode 0700) removed with its contents at the end of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// Names of the entries of a folder (without "." and ".."), sorted.
std::vector<std::string> folderEntries(const std::string& folder);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

// Little-endian pieces of hand-made files.
void putLe16(Bytes& b, uint16_t v);
void putLe32(Bytes& b, uint32_t v);
// A chunk: identifier, size field (the payload's length unless given), the
// payload, and a pad byte after an odd payload.
Bytes chunk(std::string_view id, const Bytes& payload, int64_t declaredSize = -1);
// "RIFF" <size> "WAVE" followed by the chunks (size = 4 + their length
// unless given).
Bytes riffWave(const std::vector<Bytes>& chunks, int64_t declaredSize = -1);
// The 16 bytes of a PCM "fmt " payload.
Bytes fmtPayload(const WaveFormat& f);
// A canonical PCM file: "fmt " then "data".
Bytes pcmWave(const WaveFormat& f, const Bytes& data);
// The data a WAVE file holds, read through the program's reader; empty when
// it cannot be opened.
Bytes waveData(const std::string& path);

// A case name as a test name: letters and digits kept, the rest '_'.
std::string identifier(std::string_view name);
// For INSTANTIATE_TEST_SUITE_P over parameters with a `name` field.
struct ByName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return identifier(info.param.name);
  }
};

// Deterministic bytes standing for audio.
Bytes patternBytes(size_t n, uint32_t seed = 1);

// Records every message; tests look at what was shown.
struct RecordingPrompts : Prompts {
  struct Message {
    std::string caption, text;
    MessageIcon icon;
  };
  std::vector<Message> messages;
  void showMessage(std::string_view caption, std::string_view text, MessageIcon icon) override {
    messages.push_back({std::string(caption), std::string(text), icon});
  }
};

// A small disk of its own at `folder` (an empty folder): a tmpfs of
// `bytes` (whole pages), mounted in a mount namespace that only this thread
// and the processes it starts see, so nothing else on the machine notices.
// Writing more than fits fails with ENOSPC, and makeReadOnly() turns it into
// a read-only disk (EROFS), makeWritable() back. Mounting needs root (or user namespaces):
// without, mounted() is false and whyNot() says why, and tests skip.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  bool makeReadOnly();
  bool makeWritable();

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string whyNot_;
};

// While alive, the process cannot make any file larger than `bytes`
// (writes beyond fail with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace quellix::test
