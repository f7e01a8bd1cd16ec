// The panel under the mouse: presses, drags and releases at real pixels.
#include <gtest/gtest.h>

#include <QTest>

#include "audio/commands.h"
#include "tests/ui/window_rig.h"
#include "ui/artwork/artwork.h"

namespace quellix::test {
namespace {

// The tests compare the places that hold a setting: the control on the panel, the Processor and
// the copies in PanelState. GoogleTest builds the fixture anew for each test, so no control
// position carries over, and a failed ASSERT in SetUp skips the test body, so the tests can rely
// on a started window.
class PanelMouseTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.start()); }
  // The getter's return value is dropped. v starts at -1, which no test expects, so a getter that
  // writes nothing shows up as a failure.
  int32_t get(int (Processor::*getter)(int32_t*) const) {
    int32_t v = -1;
    (rig.processor().*getter)(&v);
    return v;
  }
  WindowRig rig;
};

// A pointer dy rows below the slider's top puts the thumb at dy - 6, held within 0 to 109: 60
// gives 54, 3 gives 0 and 120 gives 109. The press sets slider, Processor and copy together and
// starts a drag that lasts until the release.
TEST_F(PanelMouseTest, SliderPressDragAndRelease) {
  BitmapSlider& attenuation = rig.panel().sliders[kAttenuation];
  rig.press(rig.sliderPoint(kAttenuation, 60));
  EXPECT_EQ(attenuation.position(), 54) << "a press moves the thumb at once";
  EXPECT_EQ(get(&Processor::GetAttenuation), 54);
  EXPECT_EQ(rig.panelState().copies.attenuation, 54);
  EXPECT_EQ(rig.panelState().dragMode, kDragSlider);
  EXPECT_EQ(rig.panelState().captureCode, 3);

  struct Move {
    int dy;
    Qt::KeyboardModifiers modifiers;
    int32_t expected;
  };
  // All moves belong to one drag, so a refused move is expected to keep the value before it: with
  // Shift, row 80 would otherwise give 74, and row 0 would give 0 in place of 76.
  const Move moves[] = {
      {3, {}, 0},                        // within the margin: the top
      {80, Qt::ShiftModifier, 0},        // Shift held: no move
      {81, Qt::ControlModifier, 0},      // nor with Ctrl
      {82, Qt::AltModifier, 76},         // Alt does not count
      {0, {}, 76},                       // the first row is outside
      {-20, {}, 76},                     // above the slider
      {115, {}, 109},                    // the margin at the bottom
      {121, {}, 109},                    // just past the last row
      {120, {}, 109},                    // the last row
      {30, {}, 24},
  };
  for (const Move& m : moves) {
    rig.move(rig.sliderPoint(kAttenuation, m.dy), m.modifiers);
    EXPECT_EQ(attenuation.position(), m.expected) << m.dy;
    EXPECT_EQ(get(&Processor::GetAttenuation), m.expected) << m.dy;
  }
  // The horizontal position does not matter while dragging.
  rig.move(rig.sliderPoint(kAttenuation, 40) + QPoint(100, 0));
  EXPECT_EQ(attenuation.position(), 34);
  // A release outside keeps what the last move set.
  rig.release(rig.sliderPoint(kAttenuation, -30) + QPoint(100, 0));
  EXPECT_EQ(attenuation.position(), 34);
  EXPECT_EQ(rig.panelState().dragMode, kDragNone);
  EXPECT_EQ(rig.panelState().captureCode, 0);
  // Moves without a hold change nothing.
  rig.move(rig.sliderPoint(kAttenuation, 70));
  // The drag is over, so the 64 that row 70 would give is not taken.
  EXPECT_EQ(attenuation.position(), 34);
}

TEST_F(PanelMouseTest, EdgesOfAControlAreOutsideIt) {
  const SliderLayout& t = kSliderLayout[kThreshold];
  struct Case {
    QPoint point;
    bool inside;
  };
  // The inside runs from x + 1 to x + width - 1 and from y + 1 to y + height - 1: the first column
  // and row are left out, the last ones belong to it.
  const Case cases[] = {
      {{t.x, t.y + 50}, false},                 // first column
      {{t.x + 1, t.y + 50}, true},
      {{t.x + t.width - 1, t.y + 50}, true},    // last column
      {{t.x + t.width, t.y + 50}, false},       // just past it
      {{t.x + 5, t.y}, false},                  // first row
      {{t.x + 5, t.y + t.height - 1}, true},
      {{t.x + 5, t.y + t.height}, false},
  };
  for (const Case& c : cases) {
    rig.press(c.point);
    EXPECT_EQ(rig.panelState().dragMode == kDragSlider, c.inside) << c.point.x() << "," << c.point.y();
    // Ends the drag that an inside press began, so the next case starts from kDragNone.
    rig.release(c.point);
  }
}

TEST_F(PanelMouseTest, ButtonsToggleOnReleaseOverThem) {
  BitmapButton& nr = rig.panel().buttons[kNoiseReductionButton];
  const QImage off = nr.window()->picture();
  rig.press(rig.buttonCentre(kNoiseReductionButton));
  EXPECT_EQ(nr.state(), 0) << "only the press picture while held";
  EXPECT_NE(nr.window()->picture(), off);
  // Off the button while held: the normal picture; back over it: the press picture.
  rig.move(rig.buttonCentre(kNoiseReductionButton) + QPoint(0, 40));
  EXPECT_EQ(nr.window()->picture(), off);
  rig.move(rig.buttonCentre(kNoiseReductionButton));
  EXPECT_NE(nr.window()->picture(), off);
  // The release decides: the pointer is back over the button, so state, Processor and copy change
  // now and not at the press.
  rig.release(rig.buttonCentre(kNoiseReductionButton));
  EXPECT_EQ(nr.state(), 1);
  EXPECT_EQ(get(&Processor::GetNoiseReductionOn), 1);
  EXPECT_EQ(rig.panelState().copies.noiseReductionOn, 1);

  // Released outside: the picture comes back and nothing changes.
  const QImage on = nr.window()->picture();
  rig.press(rig.buttonCentre(kNoiseReductionButton));
  rig.release(rig.buttonCentre(kNoiseReductionButton) + QPoint(0, 40));
  EXPECT_EQ(nr.state(), 1);
  EXPECT_EQ(nr.window()->picture(), on);
  EXPECT_EQ(get(&Processor::GetNoiseReductionOn), 1);

  struct Switch {
    int button;
    int (Processor::*getter)(int32_t*) const;
  };
  const Switch switches[] = {{kPopButton, &Processor::GetPopOn},
                             {kFiltersButton, &Processor::GetFiltersOn},
                             {kRumbleButton, &Processor::GetRumbleOn}};
  for (const Switch& s : switches) {
    rig.click(rig.buttonCentre(s.button));
    EXPECT_EQ(rig.panel().buttons[s.button].state(), 1) << s.button;
    EXPECT_EQ(get(s.getter), 1) << s.button;
    rig.click(rig.buttonCentre(s.button));
    EXPECT_EQ(get(s.getter), 0) << s.button;
  }
  // In/Out starts on, so its first click turns processing off.
  rig.click(rig.buttonCentre(kInOutButton));
  EXPECT_EQ(rig.panel().buttons[kInOutButton].state(), 0);
  EXPECT_EQ(get(&Processor::GetProcessingOn), 0);
}

// Switching one hum filter on switches the other off both on its button and in the Processor. Both
// orders are tried, 50 then 60 and 60 then 50, because each button has to clear the other.
TEST_F(PanelMouseTest, The50And60HzHumAreNeverBothOn) {
  BitmapButton& hum50 = rig.panel().buttons[kHum50Button];
  BitmapButton& hum60 = rig.panel().buttons[kHum60Button];
  rig.click(rig.buttonCentre(kHum50Button));
  EXPECT_EQ(get(&Processor::GetHum50On), 1);
  rig.click(rig.buttonCentre(kHum60Button));
  EXPECT_EQ(hum60.state(), 1);
  EXPECT_EQ(hum50.state(), 0);
  EXPECT_EQ(hum50.window()->picture(), panelPicture(179)) << "the 50 Hz button shows off";
  EXPECT_EQ(get(&Processor::GetHum50On), 0);
  EXPECT_EQ(get(&Processor::GetHum60On), 1);
  EXPECT_EQ(rig.panelState().copies.hum50On, 0);
  rig.click(rig.buttonCentre(kHum50Button));
  EXPECT_EQ(hum60.state(), 0);
  EXPECT_EQ(get(&Processor::GetHum60On), 0);
  EXPECT_EQ(get(&Processor::GetHum50On), 1);
}

TEST_F(PanelMouseTest, LockMovesTheOutputSlidersTogetherFromTheNextChange) {
  BitmapSlider& left = rig.panel().sliders[kOutputLeft];
  BitmapSlider& right = rig.panel().sliders[kOutputRight];
  // The + 6 makes up for the slider's offset, so this aims at position 20 exactly.
  rig.click(rig.sliderPoint(kOutputLeft, 20 + 6));
  EXPECT_EQ(left.position(), 20);
  EXPECT_EQ(right.position(), 49) << "unlocked";
  rig.click(rig.buttonCentre(kLockButton));
  EXPECT_EQ(rig.panelState().lock, 1);
  EXPECT_EQ(right.position(), 49) << "locking moves nothing";
  // Either slider can lead: the right one pulls the left from 20 to 80, then the left one pulls
  // the right back to 20. The pulled side changes in the Processor as well as on the panel.
  rig.click(rig.sliderPoint(kOutputRight, 80 + 6));
  EXPECT_EQ(right.position(), 80);
  EXPECT_EQ(left.position(), 80);
  EXPECT_EQ(get(&Processor::GetOutputLevelLeft), 80);
  EXPECT_EQ(rig.panelState().copies.outputLevelLeft, 80);
  rig.click(rig.sliderPoint(kOutputLeft, 20 + 6));
  EXPECT_EQ(get(&Processor::GetOutputLevelRight), 20);
  EXPECT_EQ(right.position(), 20);
}

TEST_F(PanelMouseTest, RightClickReturnsASliderToItsDefault) {
  // Both sliders leave their defaults first, 100 giving 94 and 10 giving 4, so that a return to
  // the default can be told from no change.
  rig.click(rig.sliderPoint(kThreshold, 100));
  rig.click(rig.sliderPoint(kSensitivity, 10));
  rig.click(rig.buttonCentre(kLockButton));
  rig.click(rig.sliderPoint(kOutputLeft, 16));
  ASSERT_EQ(rig.panel().sliders[kOutputRight].position(), 10);

  // The row clicked does not count: a left click at 50 would give 44, the right click gives the
  // default 54. Slider and Processor take it, while the copy keeps the 94 of the left click.
  rig.click(rig.sliderPoint(kThreshold, 50), Qt::RightButton);
  EXPECT_EQ(rig.panel().sliders[kThreshold].position(), 54);
  EXPECT_EQ(get(&Processor::GetThreshold), 54);
  EXPECT_EQ(rig.panelState().copies.threshold, 94) << "the copies stay as they were";
  EXPECT_EQ(rig.panel().sliders[kSensitivity].position(), 4) << "only the slider clicked";

  // The lock holds for the default too: a right click on one output takes both from 10 back to 49.
  rig.click(rig.sliderPoint(kOutputRight, 50), Qt::RightButton);
  EXPECT_EQ(rig.panel().sliders[kOutputLeft].position(), 49);
  EXPECT_EQ(rig.panel().sliders[kOutputRight].position(), 49);
  EXPECT_EQ(get(&Processor::GetOutputLevelLeft), 49);
  EXPECT_EQ(get(&Processor::GetOutputLevelRight), 49);

  // On a button it does nothing.
  rig.click(rig.buttonCentre(kPopButton), Qt::RightButton);
  EXPECT_EQ(rig.panel().buttons[kPopButton].state(), 0);
}

TEST_F(PanelMouseTest, PressesOnTheMetersAndTheBackgroundChangeNothing) {
  // dragMode is read before the release, since a release ends a drag and would hide one.
  rig.press(QPoint(kLeftMeterLayout.x + 4, kLeftMeterLayout.y + 50));
  EXPECT_EQ(rig.panelState().dragMode, kDragNone);
  rig.release(QPoint(kLeftMeterLayout.x + 4, kLeftMeterLayout.y + 50));
  rig.press(QPoint(5, 5));
  EXPECT_EQ(rig.panelState().dragMode, kDragNone);
  rig.release(QPoint(5, 5));
}

TEST_F(PanelMouseTest, PlayWithoutAFileAndApplyWithoutAFileDoNothing) {
  // With no file to work on, both buttons are back at 0 after the click and no message is shown.
  rig.click(rig.buttonCentre(kPlayButton));
  EXPECT_EQ(rig.panel().buttons[kPlayButton].state(), 0);
  EXPECT_FALSE(rig.transport().playing());
  rig.click(rig.buttonCentre(kApplyButton));
  EXPECT_EQ(rig.panel().buttons[kApplyButton].state(), 0);
  EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST_F(PanelMouseTest, ResetClearsOnlyTheClipSegments) {
  LevelMeter& meter = rig.panel().leftMeter;
  // Three updates at 255 light the clip segment; the three at 120 bring the bar down but leave
  // litCount() above 0, a count the reset has to keep.
  for (int i = 0; i < 3; ++i) meter.setLevel(255);
  for (int i = 0; i < 3; ++i) meter.setLevel(120);
  const int lit = meter.segments().litCount();
  ASSERT_GT(lit, 0);
  const QImage before = meter.working();
  // Straight to the panel, with no event loop in between: the panel timer
  // must not feed the meter while the pictures are compared.
  QTest::mouseClick(rig.window().panelWidget(), Qt::LeftButton, {}, rig.buttonCentre(kResetButton));
  EXPECT_EQ(rig.panel().buttons[kResetButton].state(), 1) << "looks the same in both states";
  const QImage after = meter.working();
  const QImage strip = panelPicture(130);
  for (int y = 0; y < 110; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Segment 27 covers rows 3 and 4 and segment 26 starts at row 7, so rows 0 to 5 hold the
      // clip segment alone. They must look like the unlit strip again, and the rows below must not
      // change.
      if (y <= 5) {
        EXPECT_EQ(after.pixel(x, y), strip.pixel(x, y)) << x << "," << y;
      } else {
        EXPECT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
      }
    }
  }
  EXPECT_NE(before.pixel(2, 3), strip.pixel(2, 3)) << "the clip segment was lit";
  EXPECT_EQ(meter.segments().litCount(), lit);
}

TEST_F(PanelMouseTest, TheTimerFeedsSilenceWhenNotPlaying) {
  LevelMeter& meter = rig.panel().leftMeter;
  meter.setLevel(255);
  const uint32_t updates = meter.segments().updateCount();
  // Eight more updates are enough for the bar to empty and the peak hold to end: in
  // MeterSegmentsTest both are over by the fifth silent one. The clip segment, whose first row is
  // 3, outlasts them.
  rig.waitFor([&] { return meter.segments().updateCount() >= updates + 8; });
  EXPECT_EQ(meter.segments().level(), 0);
  EXPECT_EQ(meter.segments().litCount(), 0);
  EXPECT_EQ(meter.segments().heldPeak(), 0);
  EXPECT_NE(meter.working().pixel(2, 3), panelPicture(130).pixel(2, 3)) << "the clip segment stays";
}

}  // namespace
}  // namespace quellix::test

namespace quellix::test {
namespace {

// refreshPanel works one way, from PanelState to the controls. It shows the values as they stand:
// both hum buttons may be on, and the lock does not make the outputs 99 and 0 agree, as a mouse
// change would.
TEST_F(PanelMouseTest, RefreshPanelShowsTheCopies) {
  PanelState& s = rig.panelState();
  s.copies.noiseReductionOn = 1;
  s.copies.hum50On = 1;
  s.copies.hum60On = 1;  // a settings file may switch both on
  s.copies.popOn = 2;    // not a switch value: the button stays as it is
  s.lock = 1;
  s.copies.threshold = 10;
  s.copies.outputLevelLeft = 99;
  s.copies.outputLevelRight = 0;
  rig.window().refreshPanel();
  Panel& p = rig.panel();
  EXPECT_EQ(p.buttons[kNoiseReductionButton].state(), 1);
  EXPECT_EQ(p.buttons[kHum50Button].state(), 1);
  EXPECT_EQ(p.buttons[kHum60Button].state(), 1);
  EXPECT_EQ(p.buttons[kPopButton].state(), 0);
  EXPECT_EQ(p.buttons[kLockButton].state(), 1);
  EXPECT_EQ(p.sliders[kThreshold].position(), 10);
  EXPECT_EQ(p.sliders[kAttenuation].position(), 0);
  EXPECT_EQ(p.sliders[kOutputLeft].position(), 99);
  EXPECT_EQ(p.sliders[kOutputRight].position(), 0);
  EXPECT_EQ(get(&Processor::GetThreshold), 54) << "the Processor is not touched";
}

}  // namespace
}  // namespace quellix::test
