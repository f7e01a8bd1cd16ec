#include "cli/progress_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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

struct FitCase {
  int columns;
  std::string name;
  std::string line;
};

// The name is what the user looks for: the bar gives way to it first.
TEST(CliProgressDisplay, BarLinesFitTheirWidthAndKeepTheNameWholeWhereTheyCan) {
  const std::string concert = "2024-06-01 concert, side A.wav";
  const FitCase cases[] = {
      {80, "take1.wav", " 50% [##########..........]    2.0x  take1.wav"},
      {39, "take1.wav", " 50% [######.......]    2.0x  take1.wav"},
      {39, concert, " 50% [####....]    2.0x  2024-... A.wav"},
      {24, concert, " 50% [####....]    2.0x"},
      // Columns are characters, not bytes: "\xc3\xa9" is one.
      {39, "\xc3\xa9" "t\xc3\xa9" " 1972, c\xc3\xb4" "t\xc3\xa9" " A, \xc3\xa9" "dition.wav",
       " 50% [####....]    2.0x  \xc3\xa9" "t\xc3\xa9" " 1...on.wav"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " " + c.name);
    const std::string line = fitBarLine(c.name, 0.5, 2.0, c.columns);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(textColumns(line), static_cast<size_t>(c.columns));
  }
}

TEST(CliProgressDisplay, MessagesWrapBetweenWords) {
  struct Case {
    std::string line;
    int columns;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"quellix-render: a.wav: the file is not a RIFF WAVE file", 24,
       {"quellix-render: a.wav:", "  the file is not a RIFF", "  WAVE file"}},
      {"short enough", 24, {"short enough"}},
      {"x: /a/very/long/path/without/spaces.wav", 16,
       {"x:", "  /a/very/long/p", "  ath/without/sp", "  aces.wav"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapLine(c.line, c.columns), c.rows) << c.line;
}

// A terminal of `width` columns that wraps what runs past its last column
// and, when it narrows, re-wraps the rows it shows, as terminal emulators do.
class Terminal {
 public:
  explicit Terminal(size_t width) : width_(width) {}
  void feed(const std::string& output) {
    for (size_t i = 0; i < output.size(); ++i) {
      const char c = output[i];
      if (c == '\x1b') {
        size_t j = i + 2;
        size_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(output[j])))
          n = n * 10 + static_cast<size_t>(output[j++] - '0');
        if (output[j] == 'A') row_ -= std::min(row_, n);
        if (output[j] == 'J') {
          rows_[row_].resize(std::min(rows_[row_].size(), column_));
          rows_.resize(row_ + 1);
        }
        i = j;
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        newRow();
      } else {
        if (column_ == width_) newRow();
        if (rows_[row_].size() <= column_) rows_[row_].resize(column_ + 1, ' ');
        rows_[row_][column_++] = c;
      }
    }
  }
  void narrow(size_t width) {
    std::vector<std::string> rows;
    size_t cursor = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
      if (r == row_) cursor = rows.size() + column_ / width;
      for (size_t at = 0; at == 0 || at < rows_[r].size(); at += width) rows.push_back(rows_[r].substr(at, width));
    }
    rows_ = rows;
    row_ = cursor;
    column_ %= width;
    width_ = width;
  }
  std::vector<std::string> screen() const {
    std::vector<std::string> rows = rows_;
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

 private:
  void newRow() {
    ++row_;
    column_ = 0;
    if (rows_.size() <= row_) rows_.emplace_back();
  }
  size_t width_;
  std::vector<std::string> rows_{1};
  size_t row_ = 0, column_ = 0;
};

struct Pty {
  int master = -1, slave = -1;
  explicit Pty(unsigned short columns) {
    winsize ws{};
    ws.ws_col = columns;
    ws.ws_row = 24;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  void resize(unsigned short columns) {
    winsize ws{};
    ws.ws_col = columns;
    ws.ws_row = 24;
    EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  }
  std::string take() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
    return all;
  }
};

// On a real terminal (a pty): the width is the terminal's and follows it
// when it narrows, a message goes above the bars on rows of its own, and
// after an interruption no bar is left on the screen.
TEST(CliProgressDisplay, FollowsTheTerminalsWidthAndLeavesNoBarBehind) {
  Pty pty(80);
  Terminal terminal(80);
  double now = 10.0;
  ProgressDisplay display(pty.slave, true, 3, [&] { return now; });
  const int a = display.begin("take1.wav");
  const int b = display.begin("2024-06-01 concert, side A.wav");
  now = 11.0;
  display.update(a, 0.5, 4.0);
  terminal.feed(pty.take());
  ASSERT_EQ(terminal.screen().size(), 3u);
  EXPECT_EQ(terminal.screen()[1], "  0% [....................]    0.0x  2024-06-01 concert, side A.wav");

  pty.resize(40);
  terminal.narrow(40);
  ::raise(SIGWINCH);
  now = 11.01;  // sooner than a redraw would come by itself
  display.update(b, 0.25, 2.0);
  terminal.feed(pty.take());
  EXPECT_EQ(terminal.screen(), (std::vector<std::string>{
                                   " 50% [######.......]    4.0x  take1.wav",
                                   " 25% [##......]    2.0x  2024-... A.wav",
                                   "0 of 3 files done",
                               }));

  const std::string why =
      "quellix-render: side B.wav: The file's format (2 channels, 24-bit, block alignment 6) cannot be processed";
  display.refuse({why});
  display.interrupt("quellix-render: interrupted; the outputs in progress were not written");
  display.close();
  terminal.feed(pty.take());
  EXPECT_EQ(terminal.screen(), (std::vector<std::string>{
                                   "quellix-render: side B.wav: The file's",
                                   "  format (2 channels, 24-bit, block",
                                   "  alignment 6) cannot be processed",
                                   "quellix-render: interrupted; the",
                                   "  outputs in progress were not written",
                               }));
}

}  // namespace
}  // namespace quellix::cli
