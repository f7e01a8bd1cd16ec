#pragma once
// What quellix-render shows on standard error while it works: a bar per file
// being rendered (its percentage and speed as a multiple of real time), a
// line per file that is finished, failed or warned about, the count of files
// done, and a summary at the end.
//
// The bars are a block of lines at the bottom, redrawn in place with ANSI
// escapes at most every kRedrawInterval seconds; a line that stays (a
// finished file, a message) is printed above the block, after the block is
// cleared, so that it never shares a row with a bar; messages (errors,
// warnings) are wrapped between words at the terminal's width. Without bars (not a terminal, or --quiet)
// only the lines that stay are written, whole, one write per line, and
// updates cost nothing.
//
// Width. Each line of the block fits the terminal's width (less its last
// column): a bar shortens to leave the file's name whole, and only when even
// a short bar leaves no room is the name shortened in its middle. The width
// is read (TIOCGWINSZ) when the display starts and again after the terminal
// says it was resized (SIGWINCH), which redraws the block at once. A
// terminal that narrows re-wraps the rows it shows, as most terminal
// emulators do: the block drawn at the old width then takes more rows, and
// the redraw goes up over all of them.
//
// Thread safety: every operation may be called from any thread; one mutex.
// The SIGWINCH handler only raises a flag.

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
  // The batch is interrupted: the block of bars goes, `line` stays, and
  // nothing is drawn after it (the process is about to end).
  void interrupt(const std::string& line);
  // Whether bars are drawn, and the descriptor written to (which a line
  // written straight there, without bars, shares with the display's lines).
  bool drawsBars() const { return bars_; }
  int descriptor() const { return fd_; }
  ~ProgressDisplay();

 private:
  struct Bar {
    std::string name;
    double start = 0;
    double fraction = 0;
    double audioSeconds = 0;
    bool active = false;
  };

  // Clears the block, prints the lines that stay (`whole` as they are, then
  // `messages` wrapped between words) and draws the block under them.
  void redrawLocked(const std::vector<std::string>& whole, const std::vector<std::string>& messages);
  // The block's lines off the screen (the cursor at the start of its first
  // row), at the width read afresh after a resize.
  std::string clearBlockLocked();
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
  std::vector<size_t> drawnColumns_;  // the block's lines on screen; the cursor is below them
  int drawnWidth_ = 0;                // the width they were drawn at
  bool interrupted_ = false;          // nothing more is drawn
  bool handlesResize_ = false;        // SIGWINCH is this display's
  std::vector<Bar> slots_;
  int done_ = 0;
  int failed_ = 0;
  double audioDone_ = 0;
};

// " 45% [#########...........]  12.3x  name": a bar of `barWidth` cells;
// the speed is left out while it is not known (speed < 0).
std::string formatBarLine(const std::string& name, double fraction, double speed, int barWidth = 20);

inline constexpr int kFullBarCells = 20;
inline constexpr int kShortBarCells = 8;

// The bar line in at most `columns` columns: the bar shortened (down to
// kShortBarCells) so that the name fits whole, else the short bar and the
// name shortened in its middle with "...", keeping its ending.
std::string fitBarLine(const std::string& name, double fraction, double speed, int columns);

// `line` broken between words into rows of at most `columns` columns; the
// rows after the first are indented by two spaces. A word longer than a row
// is broken where the row ends.
std::vector<std::string> wrapLine(const std::string& line, int columns);

// Columns of UTF-8 text (one per character).
size_t textColumns(const std::string& text);

}  // namespace quellix::cli
