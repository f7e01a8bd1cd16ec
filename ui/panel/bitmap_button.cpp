/*
 * Keeps a state of 0 or 1 and shows one of four pictures for it in a child window. Hit tests use a
 * stored screen rectangle, not the window itself, so refreshRect() must run after create() and
 * again whenever the window moves on the screen.
 */
#include "ui/panel/bitmap_button.h"

#include "ui/artwork/artwork.h"

namespace quellix {

void BitmapButton::create(QWidget* parent, int x, int y, int width, int height, int32_t state,
                          int onId, int offId, int pressFromOffId, int pressFromOnId) {
  window_ = new PictureWidget(parent);
  window_->setGeometry(x, y, width, height);
  // Mouse messages go through to the main window.
  window_->setAttribute(Qt::WA_TransparentForMouseEvents);
  window_->show();
  state_ = state;
  on_ = panelPicture(onId);
  off_ = panelPicture(offId);
  pressFromOff_ = panelPicture(pressFromOffId);
  pressFromOn_ = panelPicture(pressFromOnId);
}

void BitmapButton::destroy() {
  on_ = off_ = pressFromOff_ = pressFromOn_ = QImage();
  delete window_;
  window_ = nullptr;
}

void BitmapButton::refreshRect() {
  if (window_) rect_ = screenRectOf(*window_);
}

bool BitmapButton::contains(int x, int y) const {
  // With left 100 and right 145, x from 101 to 144 is inside. Before the first refreshRect() the
  // rectangle is all zeros and contains no point.
  return rect_.left < x && x < rect_.right && rect_.top < y && y < rect_.bottom;
}

void BitmapButton::setOn() {
  state_ = 1;
  window_->setPicture(on_);
}

void BitmapButton::setOff() {
  state_ = 0;
  window_->setPicture(off_);
}

int32_t BitmapButton::toggle() {
  if (state_ == 0) {
    setOn();
  } else if (state_ == 1) {
    setOff();
  }
  return state_;
}

void BitmapButton::setState(int32_t value) {
  if (value == 0) setOff();
  if (value == 1) setOn();
}

void BitmapButton::showPressedLook(int x, int y) {
  const bool over = contains(x, y);
  // Only the picture changes here; state_ stays, so leaving the button brings its normal picture
  // back.
  if (state_ == 0) window_->setPicture(over ? pressFromOff_ : off_);
  if (state_ == 1) window_->setPicture(over ? pressFromOn_ : on_);
}

}  // namespace quellix
