#pragma once
// A child window that shows a picture at its top left corner and nothing
// else: the panel's background and buttons, and the surface the sliders and
// meters copy their pixels into.
//
// Thread safety: GUI thread only.

#include <QImage>
#include <QWidget>

namespace quellix {

class PictureWidget : public QWidget {
 public:
  explicit PictureWidget(QWidget* parent);
  // Shows `picture` (a null picture shows nothing).
  void setPicture(const QImage& picture);
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

// A rectangle in screen coordinates, right and bottom exclusive.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The window's rectangle in screen coordinates.
ScreenRect screenRectOf(const QWidget& window);

}  // namespace quellix
