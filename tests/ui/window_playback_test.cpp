// Playing from the panel: Play and Stop, the meters, and a control moved
// while the file plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio/commands.h"
#include "tests/ui/window_rig.h"

namespace quellix::test {
namespace {

// Peak of the left channel of 16-bit stereo bytes in frames [from, to).
int peakLeft(const Bytes& b, size_t from, size_t to) {
  int peak = 0;
  for (size_t f = from; f < to && 4 * f + 1 < b.size(); ++f) {
    const auto v = static_cast<int16_t>(b[4 * f] | (b[4 * f + 1] << 8));
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  return peak;
}

TEST(WindowPlaybackTest, PlayAndStopFromThePanel) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const Bytes data = sineStereo(4000, 0.5);
  rig.app->parseCommandLine(rig.writeWave("a.wav", data));
  // The file is short: it may have ended by the time the click is handled.
  rig.click(rig.buttonCentre(kPlayButton));
  // The file ends: the transport stops and releases the button.
  ASSERT_TRUE(rig.waitFor([&] { return !rig.transport().playing(); }));
  EXPECT_EQ(rig.panel().buttons[kPlayButton].state(), 0);
  const Bytes out = rig.played();
  ASSERT_GE(out.size(), data.size());
  // Every module off and the output at 0 dB: the file itself.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));

  // Play Looped keeps it going until Stop is clicked.
  rig.window().sendCommand(CMD_PLAY_LOOPED);
  rig.click(rig.buttonCentre(kPlayButton));
  rig.waitFor([&] { return rig.played().size() > out.size() + 3 * data.size(); });
  EXPECT_TRUE(rig.transport().playing());
  rig.click(rig.buttonCentre(kPlayButton));
  EXPECT_FALSE(rig.transport().playing());
  EXPECT_EQ(rig.panel().buttons[kPlayButton].state(), 0);
  for (const WaveHeader& h : rig.transport().playbackHeaders()) EXPECT_EQ(h.flags & kHeaderQueued, 0u);
}

TEST(WindowPlaybackTest, TheMetersShowThePlayingLevel) {
  RigOptions o;
  o.realTimeClock = true;  // the timer sees the levels as they play
  WindowRig rig(o);
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine("/PLAY " + rig.writeWave("a.wav", sineStereo(5 * 44100, 1.0)));
  ASSERT_TRUE(rig.transport().playing());
  ASSERT_TRUE(rig.waitFor([&] { return rig.panel().leftMeter.segments().litCount() >= 26; }));
  EXPECT_GE(rig.panelState().meterLeft, 250);
  EXPECT_GE(rig.panel().rightMeter.segments().litCount(), 26);
  rig.click(rig.buttonCentre(kPlayButton));
  ASSERT_FALSE(rig.transport().playing());
  // Down to nothing within a few timer ticks, the clip segment kept.
  EXPECT_TRUE(rig.waitFor([&] { return rig.panel().leftMeter.segments().litCount() == 0; }));
}

TEST(WindowPlaybackTest, ASliderMovedWhilePlayingIsHeard) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const Bytes data = sineStereo(1000, 0.25, 0.02);
  rig.window().sendCommand(CMD_PLAY_LOOPED);
  rig.app->parseCommandLine(rig.writeWave("a.wav", data));
  rig.window().sendCommand(CMD_PLAY_LOOPED);
  rig.click(rig.buttonCentre(kPlayButton));
  ASSERT_TRUE(rig.waitFor([&] { return rig.played().size() > 200000; }));
  // Output left to the top of its scale (+18 dB) while it plays.
  rig.press(rig.sliderPoint(kOutputLeft, 3));
  const size_t changedAt = rig.played().size() / 4;
  ASSERT_TRUE(rig.waitFor([&] { return rig.played().size() / 4 > changedAt + 60000; }));
  rig.release(rig.sliderPoint(kOutputLeft, 3));
  rig.click(rig.buttonCentre(kPlayButton));
  const Bytes out = rig.played();
  const int before = peakLeft(out, 0, changedAt - 41 * 256);
  const int after = peakLeft(out, changedAt + 41 * 256, out.size() / 4);
  EXPECT_NEAR(before, 8192, 30);  // the sine's samples miss its crest by a little
  // +18 dB on a quarter of full scale clips at full scale.
  EXPECT_GE(after, 32000);
}

}  // namespace
}  // namespace quellix::test
