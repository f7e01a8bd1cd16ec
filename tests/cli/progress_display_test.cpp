#include "cli/progress_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quellix::cli {
namespace {

// What a terminal shows after the display's output: text, "\n", "\r",
// cursor up ("ESC [ n A") and erase to the end of the screen ("ESC [ J").
std::vector<std::string> screenAfter(const std::string& output) {
  std::vector<std::string> rows(1);
  size_t row = 0, column = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\x1b') {
      size_t j = i + 2;
      int n = 0;
      while (std::isdigit(static_cast<unsigned char>(output[j]))) n = n * 10 + (output[j++] - '0');
      if (output[j] == 'A') {
        row -= std::min<size_t>(row, static_cast<size_t>(n));
      } else if (output[j] == 'J') {
        rows[row].resize(column);
        rows.resize(row + 1);
      } else {
        ADD_FAILURE() << "unexpected escape " << output.substr(i, j - i + 1);
      }
      i = j;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
      column = 0;
      if (rows.size() <= row) rows.emplace_back();
    } else {
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column++] = c;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

struct Capture {
  int fds[2] = {-1, -1};
  Capture() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0); }
  ~Capture() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  std::string take() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      all.append(buffer, static_cast<size_t>(n));
    return all;
  }
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Two files at once: updates closer than a tenth of a second are not drawn,
// the line of a finished file and the reasons of a failed one stay above the
// bars, and the block is redrawn in place, so the screen holds each line once.
TEST(CliProgressDisplay, RedrawsTheBarsInPlaceAtMostTenTimesASecond) {
  Capture out;
  std::string shown;
  const auto drawsSinceLast = [&] {
    const std::string s = out.take();
    shown += s;
    return count(s, "\x1b[J");
  };
  double now = 100.0;  // steps of 1/32 s, exact in binary
  ProgressDisplay display(
      out.fds[1], true, 3, [&] { return now; }, 60);
  const int a = display.begin("a.wav");
  const int b = display.begin("b.wav");
  EXPECT_EQ(drawsSinceLast(), 1u) << "the second bar redraws the block";

  for (int k = 1; k <= 8; ++k) {
    now = 100.0 + k / 32.0;
    display.update(a, k / 16.0, k * 0.625);
  }
  EXPECT_EQ(drawsSinceLast(), 2u) << "8 updates in 0.25 s";

  now = 100.5;
  display.update(b, 0.25, 1.0);
  display.refuse({"quellix-render: c.wav: refused"});
  display.end(a, true, 5.0);
  display.update(b, 0.3, 1.2);  // right after a redraw: not drawn
  EXPECT_EQ(drawsSinceLast(), 3u);
  EXPECT_EQ(screenAfter(shown), (std::vector<std::string>{
                                    "quellix-render: c.wav: refused",
                                    "done  5.0 s of audio in 0.50 s, 10.0x  a.wav",
                                    " 25% [#####...............]    2.0x  b.wav",
                                    "2 of 3 files done, 1 failed",
                                }));

  now = 101.0;
  display.end(b, false, 0.0, {"quellix-render: b.wav: failed"});
  display.close();
  drawsSinceLast();
  EXPECT_EQ(screenAfter(shown),
            (std::vector<std::string>{
                "quellix-render: c.wav: refused",
                "done  5.0 s of audio in 0.50 s, 10.0x  a.wav",
                "quellix-render: b.wav: failed",
                "3 files: 1 rendered, 2 failed; 5.0 s of audio in 1.00 s (5.0x real time)",
            }));
}

TEST(CliProgressDisplay, LongLinesOfTheBlockStopBeforeTheLastColumn) {
  Capture out;
  ProgressDisplay display(
      out.fds[1], true, 1, [] { return 0.0; }, 40);
  display.begin(std::string(100, 'n') + ".wav");
  const std::vector<std::string> screen = screenAfter(out.take());
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].size(), 39u);
}

// Without bars only the lines that stay are written: no escapes, no bars,
// no final lines of files that succeeded, no summary.
TEST(CliProgressDisplay, WithoutBarsWritesOnlyTheReasons) {
  Capture out;
  ProgressDisplay display(
      out.fds[1], false, 3, [] { return 0.0; }, 60);
  const int a = display.begin("a.wav");
  display.update(a, 0.5, 1.0);
  display.end(a, true, 2.0);
  const int b = display.begin("b.wav");
  display.end(b, false, 1.0, {"warning: b.wav: cut short"});
  display.refuse({"c.wav: refused"});
  display.close();
  EXPECT_EQ(out.take(), "warning: b.wav: cut short\nc.wav: refused\n");
}

}  // namespace
}  // namespace quellix::cli
