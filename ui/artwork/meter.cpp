// The unlit strip of a level meter: black, with the segments' places
// barely tinted so that the bar reads as LEDs even when it is dark. The lit
// segments are drawn over it by the meter itself.

#include "ui/artwork/paint_kit.h"
#include "ui/artwork/pictures.h"

namespace quellix::art {

QImage drawMeterStrip(QSize size) {
  QImage image = blankPicture(size, qRgb(3, 3, 3));
  const int right = size.width() - 1;  // this column is never lit
  const int bottom = size.height() - 1;
  const int count = (bottom + 2) / 4;
  QPainter p(&image);
  for (int i = 1; i <= count; ++i) {
    const int top = bottom - 4 * (i - 1) - 2;
    QColor tint(10, 21, 11);                                // green zone
    if (i >= count * 700 / 1000) tint = QColor(21, 20, 8);  // yellow zone
    if (i >= count * 900 / 1000) tint = QColor(24, 9, 8);   // red zone
    p.fillRect(QRect(0, top, right, 2), tint);
  }
  p.fillRect(QRect(right, 0, 1, size.height()), QColor(14, 14, 15));
  p.end();
  return image;
}

}  // namespace quellix::art
