#pragma once
// What quellix-render shows on standard error while it works: a bar per file
// being rendered (its percentage and speed as a multiple of real time), a
// line per file that is finished, failed or warned about, the count of files
// done, and a summary at the end.
//
// The bars are a block of lines at the bottom, redrawn in place with ANSI
// escapes at most every kRedrawInterval seconds; a line that stays (a
// finished file, a message) is printed above the block. Without bars (not a
// terminal, or --quiet) only the lines that stay are written, one write per
// line, and updates cost nothing.
//
// Thread safety: every operation may be called from any thread; one mutex.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quellix::cli {

inline constexpr double kRedrawInterval = 0.1;  // seconds

class ProgressDisplay {
 public:
  using Clock = std::function<double()>;  // monotonic seconds

  // Writes to `fd`. `totalFiles` is the number of files of the batch. The
  // line width is the terminal's at each redraw unless `width` is given. The
  // clock is steady_clock unless given.
  ProgressDisplay(int fd, bool bars, int totalFiles, Clock clock = {}, int width = 0);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // A file starts: a new bar at 0%. Returns its slot.
  int begin(const std::string& name);
  // The file's progress: the fraction done (0..1) and the seconds of audio
  // rendered so far.
  void update(int slot, double fraction, double audioSeconds);
  // The file is finished: its bar goes; when it succeeded its final line
  // (seconds of audio, time taken, speed) stays, followed by `lines`.
  void end(int slot, bool ok, double audioSeconds, const std::vector<std::string>& lines = {});
  // A file that failed before it started: `lines` say why.
  void refuse(const std::vector<std::string>& lines);
  // Any other line that stays.
  void print(const std::string& line);
  // Removes the block of bars and, with bars and several files, prints the
  // summary: files rendered and failed, audio seconds, time and speed.
  void close();

 private:
  struct Bar {
    std::string name;
    double start = 0;
    double fraction = 0;
    double audioSeconds = 0;
    bool active = false;
  };

  void redrawLocked(const std::vector<std::string>& lines);
  std::string barLine(const Bar& bar, double now) const;
  std::string fit(std::string line) const;
  void writeAll(const std::string& text);

  std::mutex mutex_;
  const int fd_;
  const bool bars_;
  const int totalFiles_;
  Clock clock_;
  int width_;
  const bool fixedWidth_;
  double startTime_ = 0;
  double lastDraw_ = -1e9;
  int drawnLines_ = 0;  // lines of the block on screen; the cursor is below them
  std::vector<Bar> slots_;
  int done_ = 0;
  int failed_ = 0;
  double audioDone_ = 0;
};

// " 45% [#########...........]  12.3x  name": a bar of `barWidth` cells;
// the speed is left out while it is not known (speed < 0).
std::string formatBarLine(const std::string& name, double fraction, double speed, int barWidth = 20);

}  // namespace quellix::cli
