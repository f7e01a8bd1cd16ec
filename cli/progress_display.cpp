#include "cli/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace quellix::cli {

namespace {

// A bar's speed is shown once the file has run this long.
constexpr double kSpeedAfter = 0.2;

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
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * barWidth);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
  std::string line = std::string(percent) + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(barWidth - filled), '.') + "] ";
  line += speed >= 0 ? format("%6.1fx", speed, 0, 0) : std::string(7, ' ');
  return line + "  " + name;
}

ProgressDisplay::ProgressDisplay(int fd, bool bars, int totalFiles, Clock clock, int width)
    : fd_(fd),
      bars_(bars),
      totalFiles_(totalFiles),
      clock_(std::move(clock)),
      width_(width),
      fixedWidth_(width > 0) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
  startTime_ = clock_();
}

int ProgressDisplay::begin(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!bars_) return -1;
  size_t slot = 0;
  while (slot < slots_.size() && slots_[slot].active) ++slot;
  if (slot == slots_.size()) slots_.emplace_back();
  slots_[slot] = Bar{name, clock_(), 0, 0, true};
  redrawLocked({});
  return static_cast<int>(slot);
}

void ProgressDisplay::update(int slot, double fraction, double audioSeconds) {
  if (!bars_ || slot < 0) return;
  std::lock_guard lock(mutex_);
  Bar& bar = slots_[static_cast<size_t>(slot)];
  bar.fraction = fraction;
  bar.audioSeconds = audioSeconds;
  if (clock_() - lastDraw_ >= kRedrawInterval) redrawLocked({});
}

void ProgressDisplay::end(int slot, bool ok, double audioSeconds, const std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (!ok) ++failed_;
  audioDone_ += audioSeconds;
  if (!bars_ || slot < 0) {
    for (const std::string& line : lines) writeAll(line + "\n");
    return;
  }
  Bar& bar = slots_[static_cast<size_t>(slot)];
  bar.active = false;
  std::vector<std::string> out;
  if (ok) {
    const double elapsed = clock_() - bar.start;
    out.push_back(format("done  %.1f s of audio in %.2f s", audioSeconds, elapsed, 0) + ", " +
                  speedText(audioSeconds, elapsed) + "  " + bar.name);
  }
  out.insert(out.end(), lines.begin(), lines.end());
  redrawLocked(out);
}

void ProgressDisplay::refuse(const std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  ++done_;
  ++failed_;
  if (bars_) {
    redrawLocked(lines);
  } else {
    for (const std::string& line : lines) writeAll(line + "\n");
  }
}

void ProgressDisplay::print(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (bars_) {
    redrawLocked({line});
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
  redrawLocked(out);
  drawnLines_ = 0;
}

std::string ProgressDisplay::barLine(const Bar& bar, double now) const {
  const double elapsed = now - bar.start;
  const double speed = elapsed >= kSpeedAfter ? bar.audioSeconds / elapsed : -1.0;
  return formatBarLine(bar.name, bar.fraction, speed);
}

// Lines of the block stop short of the last column, so that no terminal
// wraps them and the cursor movements stay right.
std::string ProgressDisplay::fit(std::string line) const {
  const size_t room = static_cast<size_t>(std::max(width_ - 1, 10));
  if (line.size() > room) line.resize(room);
  return line;
}

void ProgressDisplay::redrawLocked(const std::vector<std::string>& lines) {
  const double now = clock_();
  // The terminal may have been resized since the last redraw.
  if (!fixedWidth_) {
    winsize ws{};
    width_ = ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
  }
  std::string text;
  if (drawnLines_ > 0) text += "\x1b[" + std::to_string(drawnLines_) + "A\r\x1b[J";
  for (const std::string& line : lines) text += line + "\n";
  int drawn = 0;
  for (const Bar& bar : slots_) {
    if (!bar.active) continue;
    text += fit(barLine(bar, now)) + "\n";
    ++drawn;
  }
  if (totalFiles_ > 1 && done_ < totalFiles_) {
    std::string footer = std::to_string(done_) + " of " + std::to_string(totalFiles_) + " files done";
    if (failed_ > 0) footer += ", " + std::to_string(failed_) + " failed";
    text += fit(footer) + "\n";
    ++drawn;
  }
  drawnLines_ = drawn;
  lastDraw_ = now;
  writeAll(text);
}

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
