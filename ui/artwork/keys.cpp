// The big keys of the key bed: the square Play and In/Out keys with an LED
// at the top, and the oval Apply and Cancel keys, dim at rest and bright
// yellow while held.

#include <cmath>

#include <QLinearGradient>
#include <QRadialGradient>

#include "ui/artwork/paint_kit.h"
#include "ui/artwork/pictures.h"

namespace quellix::art {
namespace {

const QColor kSquareFaceTop(86, 89, 95);
const QColor kSquareFaceBottom(38, 40, 43);
constexpr qreal kSquareRadius = 4.5;
constexpr int kSquareBevel = 2;

// The point is the middle of the legend, with the capitals centred on at.y(). Halo, shadow and
// letters go down in that order so that the letters end up on top.
void drawLegend(QPainter& p, const Type& type, const QString& text, QPointF at, bool lit) {
  if (lit) {
    const qreal width = textWidth(type, text);
    // textPath wants the left end of the baseline, not a centre, so drawText's rounding of the
    // baseline is repeated here; otherwise the halo could sit a fraction of a pixel above or below
    // the letters.
    const QPainterPath glyphs =
        textPath(type, text, QPointF(at.x() - width / 2, std::round(at.y() + capHeight(type) / 2)));
    drawGlow(p, glyphs, QColor(255, 200, 40, 120), 2.0);
  }
  drawText(p, type, text, at + QPointF(0, 1), Qt::AlignHCenter | Qt::AlignVCenter,
           QColor(0, 0, 0, 150));
  drawText(p, type, text, at, Qt::AlignHCenter | Qt::AlignVCenter,
           lit ? QColor(kKeyTextLit) : QColor(kKeyText));
}

// A square key cap with its LED centred near the top; returns the face.
QPainterPath drawSquareKey(QPainter& p, const QSize size, bool lit) {
  const QRectF box(0, 0, size.width(), size.height());
  QPainterPath outline;
  outline.addRoundedRect(box, kSquareRadius, kSquareRadius);
  drawKeyCap(p, outline, kSquareBevel, kSquareFaceTop, kSquareFaceBottom);
  QPainterPath face;
  // Matches the inset drawKeyCap gives its face, 1 for the outline plus the bevel: a 49 x 46 key
  // has a 43 x 40 face. Change both together.
  const qreal inset = 1 + kSquareBevel;
  face.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), kSquareRadius - 2,
                      kSquareRadius - 2);
  // A faint sheen across the upper half of the face.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // The LED's glow reaches 2.8 * 3.4 = 9.5 pixels from y = 10.5, so up to about y = 1, while the
  // face starts at y = 3. The clip keeps glow and sheen off the bevel, and the restore below lifts
  // it before the caller draws its legend.
  p.setClipPath(face);
  QLinearGradient sheen(0, inset, 0, box.height() / 2);
  sheen.setColorAt(0, QColor(255, 255, 255, 34));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(box, sheen);
  drawLed(p, QPointF(box.width() / 2, 10.5), 2.8, QColor(kLedGreen), lit);
  p.restore();
  return face;
}

}  // namespace

QImage drawPlayKey(const QImage& panel, const QRect& place, bool lit) {
  QImage image = pictureOver(panel, place);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  drawSquareKey(p, place.size(), lit);

  // The play triangle, stamped like the legend.
  const qreal cx = place.width() / 2.0 + 1;
  const qreal cy = 24.5;
  QPainterPath triangle;
  // The corners average to cx - 1, so the extra 1 in cx centres the triangle's weight on the key:
  // at width 49 they lie at x = 21, 21 and 31.5, mean 24.5.
  triangle.moveTo(cx - 4.5, cy - 6);
  triangle.lineTo(cx + 6, cy);
  triangle.lineTo(cx - 4.5, cy + 6);
  triangle.closeSubpath();
  p.setPen(Qt::NoPen);
  if (lit) drawGlow(p, triangle, QColor(255, 200, 40, 120), 2.0);
  p.setBrush(QColor(0, 0, 0, 150));
  p.drawPath(triangle.translated(0, 1));
  p.setBrush(lit ? QColor(kKeyTextLit) : QColor(kKeyText));
  p.drawPath(triangle);

  drawLegend(p, Type{Face::SansBold, 8.0}, QStringLiteral("Play"),
             QPointF(place.width() / 2.0, 37.5), lit);
  p.end();
  return image;
}

// One flag picks the LED state, the wording and the legend colour, so they cannot disagree.
QImage drawInOutKey(const QImage& panel, const QRect& place, bool in) {
  QImage image = pictureOver(panel, place);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  drawSquareKey(p, place.size(), in);
  drawLegend(p, Type{Face::SansBold, 12.0}, in ? QStringLiteral("In") : QStringLiteral("Out"),
             QPointF(place.width() / 2.0, 29.5), in);
  p.end();
  return image;
}

QImage drawOvalKey(const QImage& panel, const QRect& place, const QString& label, bool bright) {
  QImage image = pictureOver(panel, place);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF box(0, 0, place.width(), place.height());
  QPainterPath outline;
  outline.addEllipse(box);
  // Held, the cap is lit from inside and sits a little lower.
  const QColor faceTop = bright ? QColor(92, 86, 60) : QColor(78, 81, 86);
  const QColor faceBottom = bright ? QColor(52, 48, 30) : QColor(34, 36, 39);
  drawKeyCap(p, outline, 2, faceTop, faceBottom);
  if (bright) {
    QPainterPath face;
    face.addEllipse(box.adjusted(3, 3, -3, -3));
    p.save();
    // The light's radius is half the key's width, so on a 76 x 38 key its alpha is still about 40
    // at the top of the face, 16 pixels from the centre. The clip stops it spilling over the
    // bevel.
    p.setClipPath(face);
    QRadialGradient light(box.center(), box.width() / 2);
    light.setColorAt(0, QColor(255, 210, 60, 70));
    light.setColorAt(1, QColor(255, 210, 60, 0));
    p.fillRect(box, light);
    p.restore();
  }
  const Type type{Face::SansBold, 11.0};
  const QPointF at(box.width() / 2, box.height() / 2 + (bright ? 1 : 0));
  if (bright) {
    drawLegend(p, type, label, at, true);
  } else {
    // Not drawn through drawLegend, whose unlit colour is the grey kKeyText rather than this dim
    // yellow.
    drawText(p, type, label, at + QPointF(0, 1), Qt::AlignHCenter | Qt::AlignVCenter,
             QColor(0, 0, 0, 150));
    drawText(p, type, label, at, Qt::AlignHCenter | Qt::AlignVCenter, QColor(168, 158, 110));
  }
  p.end();
  return image;
}

}  // namespace quellix::art
