/*
 * Joins the segment logic to a picture: each operation wraps the two strip images in a short-lived
 * canvas, lets MeterSegments draw into the working one, then shows the result. create() must come
 * first, because it makes both the segments and the window that the other operations use.
 */
#include "ui/panel/level_meter.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/artwork/artwork.h"

namespace quellix {

namespace {

// Takes every mouse event so none reaches the panel beneath.
class MeterWindow final : public PictureWidget {
 public:
  using PictureWidget::PictureWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

class ImageCanvas final : public MeterCanvas {
 public:
  ImageCanvas(QImage& working, const QImage& clean) : working_(working), clean_(clean) {}

  void fill(int x0, int y0, int x1, int y1, Rgb colour) override {
    QPainter painter(&working_);
    // QRect takes its second corner as included, while fill() excludes x1 and y1, hence the minus
    // 1. Rows 107 to 109 thus paint 107 and 108.
    painter.fillRect(QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)), QColor(colour.r, colour.g, colour.b));
  }

  void restore(int x0, int y0, int x1, int y1) override {
    QPainter painter(&working_);
    const QRect band(QPoint(x0, y0), QPoint(x1, y1));
    painter.drawImage(band.topLeft(), clean_, band);
  }

 private:
  QImage& working_;
  const QImage& clean_;
};

}  // namespace

void LevelMeter::create(QWidget* parent, int stripId, int x, int y, int width, int height) {
  window_ = new MeterWindow(parent);
  window_->setGeometry(x, y, width, height);
  window_->show();
  working_ = panelPicture(stripId);
  clean_ = panelPicture(stripId);
  segments_ = std::make_unique<MeterSegments>(width, height);
  ImageCanvas canvas(working_, clean_);
  // Calls update() and not setLevel(), so this first pass is not counted among the updates that
  // time the held peak.
  segments_->update(0, canvas);
  redraw();
}

void LevelMeter::setLevel(int32_t level) {
  ImageCanvas canvas(working_, clean_);
  segments_->setLevel(level, canvas);
  redraw();
}

void LevelMeter::redraw() { window_->setPicture(working_); }

void LevelMeter::resetClip() {
  ImageCanvas canvas(working_, clean_);
  // For a strip 110 rows high there are 27 segments, and rows 0 to 5 are restored. The lit count
  // and the held peak stay as they were.
  segments_->resetClip(canvas);
  redraw();
}

void LevelMeter::destroy() {
  working_ = clean_ = QImage();
  delete window_;
  window_ = nullptr;
}

}  // namespace quellix
