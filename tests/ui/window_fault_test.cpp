// A sound device that breaks while the window plays: the user is told, the
// panel shows that nothing plays, and Play works again.
#include <gtest/gtest.h>

#include "audio/commands.h"
#include "tests/ui/window_rig.h"

namespace quellix::test {
namespace {

// One row of the table at the end of the file. gtest builds the test's name from the name field,
// so it must be unique and hold only letters, digits and underscores.
struct FaultCase {
  const char* name;
  bool output;         // else the input breaks
  bool playThrough;
  const char* caption;
  const char* text;    // how the message begins
};

class WindowFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(WindowFaultTest, TheUserIsToldAndCanPlayAgain) {
  const FaultCase& c = GetParam();
  RigOptions o;
  (c.output ? o.faults.output : o.faults.input) = {VirtualFault::Kind::Fail, 30};
  // The rig hands the faults to the virtual sound system as it is constructed, so they have to be
  // set in the options before this.
  WindowRig rig(o);
  ASSERT_TRUE(rig.start());
  if (c.playThrough) {
    rig.window().sendCommand(CMD_PLAY_THRU);
  } else {
    // 5000 frames last only about 113 ms at 44.1 kHz. Looping keeps the file's own end from
    // stopping playback, so that the stop awaited below comes from the fault.
    rig.app->parseCommandLine(rig.writeWave("a.wav", sineStereo(5000, 0.5)));
    rig.window().sendCommand(CMD_PLAY_LOOPED);
  }
  rig.click(rig.buttonCentre(kPlayButton));
  ASSERT_TRUE(rig.waitFor([&] { return !rig.transport().playing(); }));
  // An assertion rather than an expectation, because the next lines index the first message.
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, c.caption);
  // A result of 0 from rfind with position 0 means that the message starts with the text; whatever
  // follows it is free to change.
  EXPECT_EQ(rig.prompts.messages[0].text.rfind(c.text, 0), 0u) << rig.prompts.messages[0].text;
  EXPECT_EQ(rig.panel().buttons[kPlayButton].state(), 0);
  // Messages to the window can still be waiting when playing() turns false, so the headers' queued
  // flags are read after the queue has had time to empty.
  rig.waitFor([&] { return rig.app->messageTarget().waiting() == 0; });
  for (const WaveHeader& h : rig.transport().playbackHeaders()) EXPECT_EQ(h.flags & kHeaderQueued, 0u);
  for (const WaveHeader& h : rig.transport().playThroughHeaders()) EXPECT_EQ(h.flags & kHeaderQueued, 0u);

  // The device breaks only once: the next start plays.
  if (c.playThrough) {
    // The fault has switched play-through off, so the command has to be sent again before Play.
    EXPECT_FALSE(rig.transport().playThrough()) << "play-through is switched off";
    rig.window().sendCommand(CMD_PLAY_THRU);
  } else {
    EXPECT_TRUE(rig.transport().fileOpen()) << "the file stays open";
    EXPECT_EQ(rig.window().windowTitle(), "Quellix - a.wav");
  }
  rig.click(rig.buttonCentre(kPlayButton));
  EXPECT_TRUE(rig.transport().playing());
  EXPECT_EQ(rig.panel().buttons[kPlayButton].state(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFaultTest,
    testing::Values(FaultCase{"FileOutput", true, false, "Output Error", "The output device stopped playing."},
                    FaultCase{"PlayThroughOutput", true, true, "Output Error", "The output device stopped playing."},
                    FaultCase{"PlayThroughInput", false, true, "Input Error", "The input device stopped recording."}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quellix::test
