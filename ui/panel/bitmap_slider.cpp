/*
 * Composes the track and the thumb into one image for each change and hands it to a child window.
 * Pointer tests work on the screen rectangle stored by refreshRect(), which goes stale when the
 * window moves.
 */
#include "ui/panel/bitmap_slider.h"

#include <algorithm>

#include <QPainter>

#include "ui/artwork/artwork.h"

namespace quellix {

void BitmapSlider::create(QWidget* parent, int x, int y, int width, int height, int32_t position,
                          int32_t margin, int trackId, int thumbId) {
  window_ = new PictureWidget(parent);
  window_->setGeometry(x, y, width, height);
  window_->setAttribute(Qt::WA_TransparentForMouseEvents);
  window_->show();
  position_ = position;
  margin_ = margin;
  track_ = panelPicture(trackId);
  thumb_ = panelPicture(thumbId);
}

void BitmapSlider::destroy() {
  track_ = thumb_ = QImage();
  delete window_;
  window_ = nullptr;
}

void BitmapSlider::refreshRect() {
  if (window_) rect_ = screenRectOf(*window_);
}

bool BitmapSlider::contains(int x, int y) const {
  return rect_.left < x && x < rect_.right && rect_.top < y && y < rect_.bottom;
}

bool BitmapSlider::inVerticalBand(int y) const { return rect_.top < y && y < rect_.bottom; }

int32_t BitmapSlider::pointerOffset(int y) const {
  if (rect_.top + margin_ > y) return margin_;
  // With top 200, bottom 321 and margin 6, row 203 gives 6, row 260 gives 60 and row 320 gives
  // 115.
  return std::min(y, rect_.bottom - margin_) - rect_.top;
}

void BitmapSlider::setPosition(int32_t position) {
  // The position is stored without a range check, so callers pass one already limited.
  if (position != -1) position_ = position;
  draw();
}

void BitmapSlider::draw() {
  // The window keeps what was copied into it, as a picture of its own.
  QImage shown = track_;
  // Painting detaches `shown` from track_, with which it shares pixels until then, so the track
  // stays free of old thumbs.
  QPainter painter(&shown);
  painter.drawImage(0, position_, thumb_);
  painter.end();
  window_->setPicture(shown);
}

}  // namespace quellix
