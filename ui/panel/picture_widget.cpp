/*
 * Stores a picture and paints it unscaled on request, and works out a window's screen rectangle
 * for hit tests.
 */
#include "ui/panel/picture_widget.h"

#include <QPainter>

namespace quellix {

PictureWidget::PictureWidget(QWidget* parent) : QWidget(parent) {
  // Opaque pictures: nothing beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureWidget::setPicture(const QImage& picture) {
  picture_ = picture;
  // Only schedules a repaint, so several pictures set before the event loop runs show just the
  // last one.
  update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

ScreenRect screenRectOf(const QWidget& window) {
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  return {origin.x(), origin.y(), origin.x() + window.width(), origin.y() + window.height()};
}

}  // namespace quellix
