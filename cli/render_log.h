#pragma once
// The --log file of quellix-render: one JSON object a line per input, with
// its input and output paths, what happened to it, the seconds it took and
// the frames written. The file is opened for appending, so reruns and the
// shards of one list can share it: each line is one write(2) of its own.
//
// Thread safety: write may be called from any thread.

#include <cstdint>
#include <string>

namespace quellix::cli {

struct LogEntry {
  std::string input;
  std::string output;   // empty when the input has none (outside --keep-folders)
  std::string status;   // "rendered", "skipped", "cut-short" or "failed"
  double seconds = 0;   // wall time spent on the file
  int64_t frames = 0;   // frames of the output written by this run
  std::string message;  // why it failed or was cut short; empty otherwise
};

// `text` as a JSON string, quotes included: '"', '\' and control bytes are
// escaped; other bytes pass as they are.
std::string jsonString(const std::string& text);

// The entry as its JSON line, newline included.
std::string logLine(const LogEntry& entry);

class RenderLog {
 public:
  RenderLog() = default;
  ~RenderLog();
  RenderLog(const RenderLog&) = delete;
  RenderLog& operator=(const RenderLog&) = delete;

  // Opens (creates) `path` for appending. Returns an error text, empty on success.
  std::string open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // Appends the entry's line; false when it could not be written in full.
  bool write(const LogEntry& entry);

 private:
  int fd_ = -1;
};

}  // namespace quellix::cli
