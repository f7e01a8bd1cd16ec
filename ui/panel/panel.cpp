/*
 * Creates the controls from the layout tables and then gives them their first pictures. Creation
 * order matters, since Qt stacks later siblings above earlier ones; the background therefore has
 * to be lowered after it is made. The controls' screen rectangles are not set here.
 */
#include "ui/panel/panel.h"

#include "ui/artwork/artwork.h"

namespace quellix {

namespace {

void createButton(QWidget* parent, BitmapButton& button, const ButtonLayout& l) {
  // The table stores `off` before `on`, but create() takes the on picture first. All are plain
  // ints, so a swap would compile; In/Out must pass 119 as on and 121 as off.
  button.create(parent, l.x, l.y, l.width, l.height, l.initialState, l.on, l.off, l.pressFromOff,
                l.pressFromOn);
}

void createMeter(QWidget* parent, LevelMeter& meter, const MeterLayout& l) {
  meter.create(parent, l.strip, l.x, l.y, l.width, l.height);
}

}  // namespace

int createPanel(QWidget* parent, Panel& panel) {
  for (int i = 0; i < kSliderCount; ++i) {
    const SliderLayout& l = kSliderLayout[i];
    panel.sliders[i].create(parent, l.x, l.y, l.width, l.height, l.initialPosition, kSliderMargin,
                            l.track, l.thumb);
  }
  for (int i = kNoiseReductionButton; i <= kHum60Button; ++i) createButton(parent, panel.buttons[i], kButtonLayout[i]);
  createMeter(parent, panel.leftMeter, kLeftMeterLayout);
  createMeter(parent, panel.rightMeter, kRightMeterLayout);
  for (int i = kResetButton; i <= kCancelButton; ++i) createButton(parent, panel.buttons[i], kButtonLayout[i]);

  // Made last and put beneath every control, which are drawn over it.
  panel.background = new PictureWidget(parent);
  panel.background->setGeometry(0, 0, kPanelWidth, kPanelHeight);
  panel.background->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel.background->setPicture(panelPicture(kBackgroundPicture));
  panel.background->show();
  panel.background->lower();

  // create() only stored the position; this call draws the slider for the first time.
  for (int i = 0; i < kSliderCount; ++i) panel.sliders[i].setPosition(kSliderLayout[i].initialPosition);
  for (int i = 0; i < kButtonCount; ++i) {
    if (i == kInOutButton) {
      panel.buttons[i].setOn();
    } else {
      panel.buttons[i].setOff();
    }
  }
  return 0;
}

// Must run while the parent window still exists, because Qt deletes children with their parent and
// the controls' pointers would dangle. The background is left to that parent.
void destroyPanel(Panel& panel) {
  panel.leftMeter.destroy();
  panel.rightMeter.destroy();
  for (BitmapSlider& slider : panel.sliders) slider.destroy();
  for (BitmapButton& button : panel.buttons) button.destroy();
}

}  // namespace quellix
