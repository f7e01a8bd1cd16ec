#pragma once
// A two-state picture button of the panel. It takes no mouse input itself:
// the main window tests the pointer against its screen rectangle and calls
// the operations below.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include <QImage>

#include "ui/panel/picture_widget.h"

namespace quellix {

class BitmapButton {
 public:
  // Makes the window at (x, y) of `parent` and loads the four pictures; the
  // window shows nothing until a picture is set.
  void create(QWidget* parent, int x, int y, int width, int height, int32_t state, int onId,
              int offId, int pressFromOffId, int pressFromOnId);
  void destroy();
  bool exists() const { return window_ != nullptr; }

  void refreshRect();
  // Strictly inside on all four sides (screen coordinates).
  bool contains(int x, int y) const;

  void setOn();
  void setOff();
  // Returns the new state.
  int32_t toggle();
  // 0 or 1; any other value changes nothing.
  void setState(int32_t value);
  // While the mouse button is held: the press picture over the button, the
  // normal one off it.
  void showPressedLook(int x, int y);

  int32_t state() const { return state_; }
  const ScreenRect& rect() const { return rect_; }
  PictureWidget* window() const { return window_; }

 private:
  PictureWidget* window_ = nullptr;
  ScreenRect rect_;
  QImage off_, on_, pressFromOn_, pressFromOff_;
  int32_t state_ = 0;
};

}  // namespace quellix
