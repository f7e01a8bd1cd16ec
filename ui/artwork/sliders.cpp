// Slider tracks and thumbs. A track is a dark strip with a centre groove,
// ticks at the rows of its printed scale and one coloured mark; a thumb is
// a bevelled grey cap with a coloured window whose middle row (6) is the
// row that lines up with the scale.

#include <QLinearGradient>

#include "ui/artwork/paint_kit.h"
#include "ui/artwork/panel_layout.h"
#include "ui/artwork/pictures.h"

namespace quellix::art {
namespace {

constexpr QRgb kTrackBase = qRgb(29, 30, 32);
constexpr int kTrackWidth = 16;

void row(QPainter& p, int y, int x0, int x1, const QColor& colour) {
  p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), colour);
}

void column(QPainter& p, int x, int y0, int y1, const QColor& colour) {
  p.fillRect(QRect(x, y0, 1, y1 - y0 + 1), colour);
}

}  // namespace

QImage drawTrack(int height, int steps, const QColor& mark, int markRow) {
  QImage image = blankPicture(QSize(kTrackWidth, height), kTrackBase);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  const int last = height - 1;
  const int travel = height - (kThumbHeight - 1);  // the largest thumb position

  // A strip shaded as if slightly rounded, lit from the top left.
  QLinearGradient across(0, 0, kTrackWidth, 0);
  across.setColorAt(0.0, QColor(22, 23, 25));
  across.setColorAt(0.5, QColor(33, 34, 37));
  across.setColorAt(1.0, QColor(27, 28, 30));
  p.fillRect(QRect(0, 0, kTrackWidth, height), across);
  column(p, 0, 0, last, QColor(12, 12, 13));
  column(p, 15, 0, last, QColor(44, 46, 50));
  row(p, 0, 0, 15, QColor(10, 10, 11));
  row(p, last, 1, 15, QColor(46, 48, 52));

  // The groove the thumb runs in.
  column(p, 6, 3, last - 3, QColor(16, 16, 17));
  column(p, 7, 3, last - 3, QColor(4, 4, 4));
  column(p, 8, 3, last - 3, QColor(6, 6, 6));
  column(p, 9, 3, last - 3, QColor(58, 60, 65));
  row(p, 2, 7, 8, QColor(14, 14, 15));
  row(p, last - 2, 7, 9, QColor(40, 42, 46));

  // Ticks: long ones at the scale's rows, short ones half-way.
  for (int i = 0; i < steps; ++i) {
    const int y = scaleRow(i, steps, travel);
    row(p, y, 1, 4, QColor(122, 126, 132));
    row(p, y, 11, 14, QColor(122, 126, 132));
    if (i + 1 < steps) {
      const int middle = (y + scaleRow(i + 1, steps, travel)) / 2;
      row(p, middle, 2, 4, QColor(74, 77, 82));
      row(p, middle, 11, 13, QColor(74, 77, 82));
    }
  }

  // The mark, with a faint spill of its light on the rows beside it.
  const QColor spill = mix(QColor(kTrackBase), mark, 0.35);
  row(p, markRow - 1, 1, 14, spill);
  row(p, markRow + 1, 1, 14, spill);
  row(p, markRow, 1, 14, mark);
  p.end();
  return image;
}

QImage drawThumb(const QColor& window) {
  QImage image = blankPicture(QSize(kTrackWidth, kThumbHeight), kTrackBase);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(8, 8, 9));
  p.drawRoundedRect(QRectF(0, 0, 16, 13), 2.2, 2.2);
  QLinearGradient body(0, 1, 0, 12);
  body.setColorAt(0.0, QColor(214, 217, 221));
  body.setColorAt(0.35, QColor(160, 164, 169));
  body.setColorAt(0.65, QColor(118, 121, 126));
  body.setColorAt(1.0, QColor(70, 72, 76));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(1, 1, 14, 11), 1.4, 1.4);

  p.setRenderHint(QPainter::Antialiasing, false);
  row(p, 1, 2, 13, QColor(236, 238, 240));  // top bevel
  row(p, 2, 2, 13, QColor(255, 255, 255, 40));
  row(p, 3, 2, 13, QColor(0, 0, 0, 45));  // grip ridge
  row(p, 9, 2, 13, QColor(255, 255, 255, 40));
  row(p, 10, 2, 13, QColor(0, 0, 0, 55));  // grip ridge
  row(p, 11, 2, 13, QColor(40, 41, 44));   // bottom bevel
  column(p, 1, 2, 10, QColor(255, 255, 255, 50));
  column(p, 14, 2, 10, QColor(0, 0, 0, 70));

  // The window: a dark frame, the colour brightest on the middle row.
  row(p, 4, 2, 13, QColor(20, 20, 22));
  column(p, 2, 4, 8, QColor(20, 20, 22));
  column(p, 13, 4, 8, QColor(20, 20, 22));
  row(p, 8, 2, 13, QColor(255, 255, 255, 70));
  const bool dark = window.lightness() < 40;
  row(p, 5, 3, 12, dark ? QColor(2, 2, 2) : window.darker(150));
  row(p, 6, 3, 12, dark ? QColor(34, 35, 37) : mix(window, Qt::white, 0.25));
  row(p, 7, 3, 12, dark ? QColor(10, 10, 11) : window.darker(115));
  p.end();
  return image;
}

}  // namespace quellix::art
