// The LED buttons: the three module buttons in their boxes, and the small
// Rumble, Hum, Reset and Lock buttons. A lit button has a glowing LED and a
// yellow legend; everything else stays in place between the two states.

#include <cmath>

#include "ui/artwork/paint_kit.h"
#include "ui/artwork/pictures.h"

namespace quellix::art {
namespace {

const QColor kFaceTop(80, 83, 88);
const QColor kFaceBottom(40, 42, 45);

struct ButtonLook {
  qreal radius;
  qreal ledX;
  qreal ledRadius;
  Type legend;
};

QImage drawLedButton(const QImage& panel, const QRect& place, const QString& label,
                     const QColor& ledHue, bool lit, const ButtonLook& look) {
  QImage image = pictureOver(panel, place);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF box(0, 0, place.width(), place.height());
  QPainterPath outline;
  outline.addRoundedRect(box, look.radius, look.radius);
  drawKeyCap(p, outline, 1, kFaceTop, kFaceBottom);

  // The LED's light stays on the cap.
  QPainterPath face;
  face.addRoundedRect(box.adjusted(1, 1, -1, -1), look.radius - 1, look.radius - 1);
  p.save();
  p.setClipPath(face);
  const QPointF led(look.ledX, box.height() / 2);
  drawLed(p, led, look.ledRadius, ledHue, lit);
  p.restore();

  const qreal textLeft = look.ledX + look.ledRadius + 2;
  const QPointF at((textLeft + box.width() - 2) / 2, box.height() / 2);
  if (lit) {
    const qreal cap = capHeight(look.legend);
    const qreal width = textWidth(look.legend, label);
    const QPainterPath glyphs =
        textPath(look.legend, label, QPointF(at.x() - width / 2, std::round(at.y() + cap / 2)));
    drawGlow(p, glyphs, QColor(255, 200, 40, 110), 1.6);
    drawText(p, look.legend, label, at + QPointF(0, 1), Qt::AlignHCenter | Qt::AlignVCenter,
             QColor(0, 0, 0, 120));
    drawText(p, look.legend, label, at, Qt::AlignHCenter | Qt::AlignVCenter, QColor(kKeyTextLit));
  } else {
    drawText(p, look.legend, label, at + QPointF(0, 1), Qt::AlignHCenter | Qt::AlignVCenter,
             QColor(0, 0, 0, 150));
    drawText(p, look.legend, label, at, Qt::AlignHCenter | Qt::AlignVCenter, QColor(kKeyText));
  }
  p.end();
  return image;
}

}  // namespace

QImage drawModuleButton(const QImage& panel, const QRect& place, const QString& label, bool lit) {
  const ButtonLook look{3.5, 11.5, 3.2, Type{Face::SansBold, 9.0}};
  return drawLedButton(panel, place, label, QColor(kLedGreen), lit, look);
}

QImage drawSmallButton(const QImage& panel, const QRect& place, const QString& label,
                       const QColor& ledHue, qreal ledX, bool lit) {
  const ButtonLook look{2.5, ledX, 2.3, Type{Face::SansBold, 8.0}};
  return drawLedButton(panel, place, label, ledHue, lit, look);
}

}  // namespace quellix::art
