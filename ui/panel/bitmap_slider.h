#pragma once
// A vertical picture slider of the panel: a track and a thumb drawn over it
// at the slider's position (the thumb's top row, 0 = topmost). Like the
// buttons it takes no mouse input itself.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include <QImage>

#include "ui/panel/picture_widget.h"

namespace quellix {

class BitmapSlider {
 public:
  void create(QWidget* parent, int x, int y, int width, int height, int32_t position,
              int32_t margin, int trackId, int thumbId);
  void destroy();
  bool exists() const { return window_ != nullptr; }

  void refreshRect();
  bool contains(int x, int y) const;
  // Only the rows count: top < y < bottom.
  bool inVerticalBand(int y) const;
  // The pointer's row within the slider, kept `margin` rows from either end;
  // minus 6 it is the position that puts the thumb's middle under the pointer.
  int32_t pointerOffset(int y) const;
  // -1 keeps the position; then the track and the thumb are drawn.
  void setPosition(int32_t position);
  // Copies the track, then the thumb, into the window.
  void draw();

  int32_t position() const { return position_; }
  const ScreenRect& rect() const { return rect_; }
  PictureWidget* window() const { return window_; }

 private:
  PictureWidget* window_ = nullptr;
  ScreenRect rect_;
  QImage track_, thumb_;
  int32_t position_ = 0;
  int32_t margin_ = 6;
};

}  // namespace quellix
