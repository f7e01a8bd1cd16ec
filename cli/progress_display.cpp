/*
 * Keeps a block of progress bars and a footer at the bottom of a terminal, erasing and rewriting
 * it as files advance, with finished lines and messages scrolling off above it. The slot that
 * begin() returns goes to update() and then end(); close() writes the totals and leaves the block
 * behind. With bars on, these calls meet in redrawLocked(), which builds the erase sequence, the
 * lasting lines and the new block as one string. With bars off, messages go out as plain lines.
 * Counters, slots and the record of what was drawn are shared under mutex_, while a resize signal
 * only raises a flag that the next redraw reads.
 */
#include "cli/progress_display.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace quellix::cli {

namespace {

// A bar's speed is shown once the file has run this long.
constexpr double kSpeedAfter = 0.2;
// The width taken when the terminal does not say.
constexpr int kDefaultColumns = 80;
// Rows narrower than this are not made: a line is cut rather than wrapped
// into a column of fragments.
constexpr int kNarrowestRow = 10;
constexpr char kEllipsis[] = "...";
constexpr char kContinuation[] = "  ";

// Raised by SIGWINCH; the display that handles it reads the width again.
std::atomic<bool> gResized{false};
struct sigaction gPreviousWinch {};

// Runs as a signal handler, so it does no more than set a flag; the ioctl and the redraw wait for
// an ordinary thread.
void noteResize(int) { gResized.store(true, std::memory_order_relaxed); }

int terminalColumns(int fd) {
  winsize ws{};
  return ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : kDefaultColumns;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code points,
// each taken as one column.
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte offset where column `n` of UTF-8 text starts (its size past the end).
size_t offsetOfColumn(const std::string& text, size_t n) {
  // For "aéb" and n = 2 the second byte of "é" is passed over and the result is 3, the offset of
  // "b".
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!startsCharacter(text[i])) continue;
    if (column++ == n) return i;
  }
  return text.size();
}

std::string firstColumns(const std::string& text, size_t n) { return text.substr(0, offsetOfColumn(text, n)); }

std::string lastColumns(const std::string& text, size_t n) {
  const size_t columns = textColumns(text);
  // The test comes first because columns - n is unsigned and would wrap for a larger n.
  return n >= columns ? text : text.substr(offsetOfColumn(text, columns - n));
}

// `name` in at most `columns` columns: its start, "..." and its ending.
std::string shortenMiddle(const std::string& name, size_t columns) {
  if (textColumns(name) <= columns) return name;
  const size_t dots = sizeof kEllipsis - 1;
  if (columns <= dots) return firstColumns(name, columns);
  const size_t kept = columns - dots;
  // The ending gets the odd column: 10 columns leave 7 beside the dots, 3 for the start and 4 for
  // the end, so "abcdefghijklmnop" becomes "abc...mnop".
  const size_t tail = kept - kept / 2;
  return firstColumns(name, kept - tail) + kEllipsis + lastColumns(name, tail);
}

std::string format(const char* pattern, double a, double b, double c) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

std::string speedText(double audioSeconds, double elapsed) {
  return elapsed > 0 ? format("%.1fx", audioSeconds / elapsed, 0, 0) : "";
}

}  // namespace

std::string formatBarLine(const std::string& name, double fraction, double speed, int barWidth) {
  // Clamping keeps filled within 0..barWidth, so the count of dots below can't go negative.
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * barWidth);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
  std::string line = std::string(percent) + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(barWidth - filled), '.') + "] ";
  // A negative speed means "not known yet"; seven blanks stand in for "%6.1fx" so the name doesn't
  // shift when the speed appears.
  line += speed >= 0 ? format("%6.1fx", speed, 0, 0) : std::string(7, ' ');
  return line + "  " + name;
}

size_t textColumns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
}

std::string fitBarLine(const std::string& name, double fraction, double speed, int columns) {
  // A negative width becomes 0 before the conversion to an unsigned size.
  const size_t room = static_cast<size_t>(std::max(columns, 0));
  // Everything but the bar's cells and the name.
  const size_t fixed = formatBarLine("", fraction, speed, 0).size();
  const size_t nameColumns = textColumns(name);
  std::string line;
  if (fixed + kFullBarCells + nameColumns <= room) {
    line = formatBarLine(name, fraction, speed, kFullBarCells);
  } else if (fixed + kShortBarCells + nameColumns <= room) {
    // The bar takes what the name leaves: with 79 columns, 17 fixed and a 30-column name it would
    // get 32 cells, provided that lies between the short and the full bar.
    line = formatBarLine(name, fraction, speed, static_cast<int>(room - fixed - nameColumns));
  } else {
    const size_t left = room > fixed + kShortBarCells ? room - fixed - kShortBarCells : 0;
    line = formatBarLine(shortenMiddle(name, left), fraction, speed, kShortBarCells);
  }
  // Still needed when even the fixed parts and the short bar exceed the room, since shortening the
  // name can't help there.
  line = firstColumns(line, room);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::vector<std::string> wrapLine(const std::string& line, int columns) {
  // The minimum leaves at least eight columns beside the two-column continuation, so each pass
  // that breaks a long word makes headway and the loop ends.
  const size_t room = static_cast<size_t>(std::max(columns, kNarrowestRow));
  std::vector<std::string> rows;
  std::string row;
  const auto flush = [&] {
    rows.push_back(row);
    row = kContinuation;
  };
  size_t at = 0;
  while (at < line.size()) {
    const size_t space = line.find(' ', at);
    std::string word = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? line.size() : space + 1;
    // The indentation of a continuation row doesn't count as a word. In 12 columns "error: cannot
    // open file" becomes "error:", "  cannot" and "  open file".
    const bool rowHasWords = textColumns(row) > (rows.empty() ? 0 : sizeof kContinuation - 1);
    if (rowHasWords && textColumns(row) + 1 + textColumns(word) > room) flush();
    // Measured again instead of using rowHasWords, because flush() may just have started a new
    // row.
    if (textColumns(row) > (rows.empty() ? 0 : sizeof kContinuation - 1)) row += ' ';
    // A word longer than a row is broken where the row ends.
    while (textColumns(row) + textColumns(word) > room) {
      const size_t fits = room - textColumns(row);
      row += firstColumns(word, fits);
      word = word.substr(offsetOfColumn(word, fits));
      flush();
    }
    row += word;
  }
  // An empty line still yields one empty row, but a last row holding only the indentation is
  // dropped.
  if (rows.empty() || textColumns(row) > sizeof kContinuation - 1) rows.push_back(row);
  return rows;
}

ProgressDisplay::ProgressDisplay(int fd, bool bars, int totalFiles, Clock clock, int width)
    : fd_(fd),
      bars_(bars),
      totalFiles_(totalFiles),
      clock_(std::move(clock)),
      width_(width),
      fixedWidth_(width > 0) {
  // The default clock is steady, so changes to the system time don't distort speeds and elapsed
  // times.
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
  startTime_ = clock_();
  if (bars_ && !fixedWidth_) {
    width_ = terminalColumns(fd_);
    gResized.store(false, std::memory_order_relaxed);
    struct sigaction onResize {};
    onResize.sa_handler = noteResize;
    // Without SA_RESTART a resize could make blocking calls elsewhere in the process fail with
    // EINTR.
    onResize.sa_flags = SA_RESTART;
    sigemptyset(&onResize.sa_mask);
    handlesResize_ = ::sigaction(SIGWINCH, &onResize, &gPreviousWinch) == 0;
  }
}

ProgressDisplay::~ProgressDisplay() {
  if (handlesResize_) ::sigaction(SIGWINCH, &gPreviousWinch, nullptr);
}

// Takes the first free slot, so the list grows only to the largest number of files active at once.
// Returns -1 without bars, which update() and end() accept.
int ProgressDisplay::begin(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!bars_) return -1;
  size_t slot = 0;
  while (slot < slots_.size() && slots_[slot].active) ++slot;
  if (slot == slots_.size()) slots_.emplace_back();
  slots_[slot] = Bar{name, clock_(), 0, 0, true};
  redrawLocked({}, {});
  return static_cast<int>(slot);
}

void ProgressDisplay::update(int slot, double fraction, double audioSeconds) {
  if (!bars_ || slot < 0) return;
  std::lock_guard lock(mutex_);
  Bar& bar = slots_[static_cast<size_t>(slot)];
  bar.fraction = fraction;
  bar.audioSeconds = audioSeconds;
  // The new values are stored even when no drawing is due, so the next redraw from whichever call
  // shows them. A resize doesn't wait for the interval.
  if (clock_() - lastDraw_ >= kRedrawInterval || gResized.load(std::memory_order_relaxed)) redrawLocked({}, {});
}

void ProgressDisplay::end(int slot, bool ok, double audioSeconds, const std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  // Counted before the redraw so that the footer already includes this file.
  ++done_;
  if (!ok) ++failed_;
  audioDone_ += audioSeconds;
  if (!bars_ || slot < 0) {
    for (const std::string& line : lines) writeAll(line + "\n");
    return;
  }
  Bar& bar = slots_[static_cast<size_t>(slot)];
  // Cleared before the redraw, which would otherwise draw the finished bar again; the slot is then
  // free for the next begin(). The name stays readable meanwhile because the mutex is held.
  bar.active = false;
  std::vector<std::string> done;
  if (ok) {
    const double elapsed = clock_() - bar.start;
    done.push_back(format("done  %.1f s of audio in %.2f s", audioSeconds, elapsed, 0) + ", " +
                   speedText(audioSeconds, elapsed) + "  " + bar.name);
  }
  redrawLocked(done, lines);
}

// Counts a file as done and failed without it ever having had a slot, so it must not also be
// passed to end().
void ProgressDisplay::refuse(const std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  ++done_;
  ++failed_;
  if (bars_) {
    redrawLocked({}, lines);
  } else {
    for (const std::string& line : lines) writeAll(line + "\n");
  }
}

void ProgressDisplay::print(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (bars_) {
    redrawLocked({}, {line});
  } else {
    writeAll(line + "\n");
  }
}

void ProgressDisplay::close() {
  std::lock_guard lock(mutex_);
  if (!bars_) return;
  for (Bar& bar : slots_) bar.active = false;
  std::vector<std::string> out;
  if (totalFiles_ > 1) {
    const double elapsed = clock_() - startTime_;
    out.push_back(std::to_string(done_) + " files: " + std::to_string(done_ - failed_) + " rendered, " +
                  std::to_string(failed_) + " failed; " +
                  format("%.1f s of audio in %.2f s", audioDone_, elapsed, 0) + " (" +
                  speedText(audioDone_, elapsed) + " real time)");
  }
  redrawLocked(out, {});
  // Forgetting the block leaves it on screen: a later redraw has no rows to move up over.
  drawnColumns_.clear();
}

// Takes the mutex, so it must be called from an ordinary thread and not from a signal handler.
// With bars, the first call erases the block and stops further redraws, so nothing is drawn over
// the line.
void ProgressDisplay::interrupt(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!bars_) {
    writeAll(line + "\n");
    return;
  }
  if (interrupted_) return;
  std::string text = clearBlockLocked();
  for (const std::string& row : wrapLine(line, width_ - 1)) text += row + "\n";
  writeAll(text);
  interrupted_ = true;
}

std::string ProgressDisplay::barLine(const Bar& bar, double now) const {
  const double elapsed = now - bar.start;
  const double speed = elapsed >= kSpeedAfter ? bar.audioSeconds / elapsed : -1.0;
  return fitBarLine(bar.name, bar.fraction, speed, std::max(width_ - 1, kNarrowestRow));
}

// Lines of the block stop short of the last column, so that no terminal
// wraps them and the cursor movements stay right.
std::string ProgressDisplay::fit(std::string line) const {
  return firstColumns(line, static_cast<size_t>(std::max(width_ - 1, kNarrowestRow)));
}

// Returns the text that erases the block and forgets the block at once, so the caller must write
// that text. The sequence moves up by the number of rows, returns to the first column and clears
// to the end of the screen. A 79-column line in a terminal narrowed to 40 counts as (79 + 39) / 40
// = 2 rows.
std::string ProgressDisplay::clearBlockLocked() {
  if (!fixedWidth_ && gResized.exchange(false, std::memory_order_relaxed)) width_ = terminalColumns(fd_);
  const auto width = static_cast<size_t>(width_);
  size_t rows = 0;
  for (const size_t columns : drawnColumns_) {
    // A terminal that narrowed has re-wrapped each line into this many rows.
    rows += width_ < drawnWidth_ && columns > 0 ? (columns + width - 1) / width : 1;
  }
  drawnColumns_.clear();
  return rows > 0 ? "\x1b[" + std::to_string(rows) + "A\r\x1b[J" : std::string();
}

// The caller holds mutex_. Lines in `whole` are written uncut, while `messages` are wrapped to the
// width.
void ProgressDisplay::redrawLocked(const std::vector<std::string>& whole,
                                   const std::vector<std::string>& messages) {
  if (interrupted_) return;
  const double now = clock_();
  // Must come before any wrapping or fitting, because it may refresh width_.
  std::string text = clearBlockLocked();
  for (const std::string& line : whole) text += line + "\n";
  for (const std::string& line : messages) {
    for (const std::string& row : wrapLine(line, width_ - 1)) text += row + "\n";
  }
  std::vector<std::string> block;
  for (const Bar& bar : slots_) {
    if (bar.active) block.push_back(barLine(bar, now));
  }
  if (totalFiles_ > 1 && done_ < totalFiles_) {
    std::string footer = std::to_string(done_) + " of " + std::to_string(totalFiles_) + " files done";
    if (failed_ > 0) footer += ", " + std::to_string(failed_) + " failed";
    block.push_back(fit(footer));
  }
  for (const std::string& line : block) {
    text += line + "\n";
    // The widths are kept, not just a row count, so that the next erase can work out how a
    // narrower terminal has re-wrapped them.
    drawnColumns_.push_back(textColumns(line));
  }
  drawnWidth_ = width_;
  lastDraw_ = now;
  writeAll(text);
}

// Carries on after a partial write and retries after a signal; on another error the rest of the
// text is dropped and the caller isn't told.
void ProgressDisplay::writeAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace quellix::cli
