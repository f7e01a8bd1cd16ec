// The program's icon: a small piece of the panel, a dark screen on brushed
// plate, showing a waveform that is rough and clicky on the left and comes
// out clean and green past a yellow scan line on the right.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QRadialGradient>
#include <QTransform>

#include "ui/artwork/paint_kit.h"
#include "ui/artwork/pictures.h"

namespace quellix::art {
namespace {

// Drawn in a 256-unit square, scaled to the icon's size.
constexpr qreal kUnits = 256;
constexpr qreal kWaveLeft = 44;
constexpr qreal kWaveRight = 212;
constexpr qreal kCut = 134;  // where the scan line cleans the wave
constexpr qreal kMiddle = 130;
constexpr qreal kAmplitude = 40;

qreal cleanWave(qreal x) {
  const qreal phase = (x - kWaveLeft) / (kWaveRight - kWaveLeft) * 2.25 * 2 * std::numbers::pi;
  return kMiddle - kAmplitude * std::sin(phase);
}

QPainterPath cleanPath(qreal from, qreal to) {
  QPainterPath path;
  path.moveTo(from, cleanWave(from));
  for (qreal x = from + 1; x <= to; x += 1) path.lineTo(x, cleanWave(x));
  return path;
}

// The rough wave: the clean one with hiss and two clicks, from a fixed seed.
// Small icons get fewer, larger wiggles so that they stay readable.
QPainterPath roughPath(int size) {
  Noise noise(0x1c0a5u);
  const int points = size <= 24 ? 7 : size <= 48 ? 16 : 30;
  const qreal hiss = size <= 24 ? 9 : 12;
  QPainterPath path;
  const qreal step = (kCut - kWaveLeft) / points;
  for (int i = 0; i <= points; ++i) {
    const qreal x = kWaveLeft + i * step;
    qreal y = cleanWave(x) + hiss * noise.signedUnit();
    if (i == points * 3 / 10) y -= 34;
    if (i == points * 7 / 10) y += 30;
    if (i == points) y = cleanWave(x);
    if (i == 0)
      path.moveTo(x, y);
    else
      path.lineTo(x, y);
  }
  return path;
}

}  // namespace

QImage drawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (size <= 0) return image;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal scale = size / kUnits;
  p.scale(scale, scale);
  const qreal px = 1 / scale;  // one device pixel in units
  p.setPen(Qt::NoPen);

  // The plate.
  const QRectF plate(8, 8, 240, 240);
  p.setBrush(QColor(0, 0, 0, 90));
  p.drawRoundedRect(plate.translated(0, std::max<qreal>(3, px)), 48, 48);
  p.setBrush(QColor(10, 10, 11));
  p.drawRoundedRect(plate, 48, 48);
  QLinearGradient rim(plate.topLeft(), plate.bottomRight());
  rim.setColorAt(0, QColor(150, 154, 160));
  rim.setColorAt(0.5, QColor(80, 83, 88));
  rim.setColorAt(1, QColor(24, 25, 27));
  p.setBrush(rim);
  const qreal edge = std::max<qreal>(3, px);
  p.drawRoundedRect(plate.adjusted(edge, edge, -edge, -edge), 46, 46);
  QLinearGradient metal(0, 16, 0, 240);
  metal.setColorAt(0, QColor(84, 87, 92));
  metal.setColorAt(1, QColor(44, 46, 49));
  p.setBrush(metal);
  const qreal bevel = edge + std::max<qreal>(5, px);
  p.drawRoundedRect(plate.adjusted(bevel, bevel, -bevel, -bevel), 42, 42);
  if (size >= 48) {
    // Brushing streaks.
    Noise noise(0xb205u);
    for (qreal y = 24; y < 232; y += std::max<qreal>(2, px)) {
      const int alpha = 6 + int(6 * (noise.signedUnit() + 1));
      p.setBrush(QColor(255, 255, 255, noise.signedUnit() > 0 ? alpha : 0));
      p.drawRect(QRectF(28, y, 200, std::max<qreal>(1, px) * 0.8));
    }
  }

  // The screen.
  const QRectF screen(28, 60, 200, 140);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawRoundedRect(screen.translated(0, std::max<qreal>(2, px)), 18, 18);
  p.setBrush(QColor(4, 4, 5));
  p.drawRoundedRect(screen, 18, 18);
  QLinearGradient glass(0, screen.top(), 0, screen.bottom());
  glass.setColorAt(0, QColor(14, 16, 18));
  glass.setColorAt(1, QColor(24, 27, 30));
  p.setBrush(glass);
  const qreal lip = std::max<qreal>(3, px);
  p.drawRoundedRect(screen.adjusted(lip, lip, -lip, -lip), 16, 16);
  if (size >= 48) {
    p.save();
    QPen grid(QColor(255, 255, 255, 18), px);
    p.setPen(grid);
    for (qreal x = 58; x < 226; x += 30) p.drawLine(QPointF(x, 66), QPointF(x, 194));
    p.drawLine(QPointF(34, kMiddle), QPointF(222, kMiddle));
    p.restore();
  }

  const qreal line = std::max<qreal>(6, 1.15 * px);
  auto stroke = [&](const QPainterPath& path, const QColor& colour, qreal width) {
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  };
  const QColor rough(232, 112, 84);
  const QColor clean(kLedGreen);
  const QPainterPath dirty = roughPath(size);
  const QPainterPath cleaned = cleanPath(kCut, kWaveRight);
  if (size >= 32) {
    drawGlow(p, cleaned, QColor(70, 255, 90, 110), line * 1.6);
    drawGlow(p, dirty, QColor(232, 112, 84, 60), line * 1.2);
  }
  stroke(dirty, rough, line * 0.85);
  stroke(cleaned, clean, line);

  // The scan line that does the cleaning.
  const QColor scan(kKeyTextLit);
  QPainterPath bar;
  bar.moveTo(kCut, 72);
  bar.lineTo(kCut, 188);
  if (size >= 32) drawGlow(p, bar, QColor(255, 214, 64, 120), line * 1.8);
  stroke(bar, scan, std::max<qreal>(4, 1.2 * px));
  if (size >= 32) {
    // Pointers at both ends of the scan line, and two LEDs as on the panel.
    p.setPen(Qt::NoPen);
    p.setBrush(scan);
    const qreal nib = std::max<qreal>(9, 2 * px);
    QPainterPath head;
    head.moveTo(kCut - nib, 62);
    head.lineTo(kCut + nib, 62);
    head.lineTo(kCut, 62 + nib * 1.3);
    head.closeSubpath();
    p.drawPath(head);
    p.drawPath(QTransform(1, 0, 0, -1, 0, 260).map(head));
    drawLed(p, QPointF(58, 222), 7, QColor(kLedGreen), true);
    drawLed(p, QPointF(84, 222), 7, QColor(kLedRed), false);
  }
  p.end();
  return image;
}

}  // namespace quellix::art
