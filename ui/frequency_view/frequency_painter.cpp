/*
 * Paints one picture of the spectra into a rectangle, keeping nothing between calls. The rectangle
 * is first split into a plot and a click strip; curves, grid lines, noise estimate and hum marks
 * then go through the same frequency and level mappings, so they line up. Painting runs from back
 * to front: background, grid, shading, curves, dashed lines, strip and legend.
 */
#include "ui/frequency_view/frequency_painter.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace quellix {

namespace {

constexpr double kLeft = 60;     // room for the dB labels
constexpr double kRight = 12;
constexpr double kTop = 10;
constexpr double kAxis = 22;     // room for the frequency labels
constexpr double kStripHeight = 34;
constexpr double kStripLabel = 16;
const double kMarks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};

QString hertz(double f) { return f >= 1000 ? QString::number(f / 1000) + " k" : QString::number(f); }

// Bin 0 has no place on a logarithmic axis, and bins under 20 Hz are left out: at 44100 Hz the
// bins are about 10.8 Hz apart, so the first point is bin 2 at 21.5 Hz. The choice rests on bin
// and rate alone, so input and output points pair up by index, as paintRemoved needs.
QPolygonF curve(const SpectrumLayout& l, const std::vector<float>& db, int rate) {
  QPolygonF points;
  for (size_t k = 1; k < db.size(); ++k) {
    const double f = binFrequency(static_cast<int>(k), rate);
    if (f < kSpectrumLowest) continue;
    points << QPointF(spectrumX(l, f, rate), spectrumY(l, db[k]));
  }
  return points;
}

void paintGrid(QPainter& p, const SpectrumLayout& l, int rate) {
  p.setPen(QPen(QColor(70, 70, 70), 0));
  for (double db = kSpectrumTopDb; db >= kSpectrumBottomDb; db -= 20) {
    const double y = spectrumY(l, db);
    p.drawLine(QPointF(l.plot.left(), y), QPointF(l.plot.right(), y));
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(db) + " dB");
    p.setPen(QPen(QColor(70, 70, 70), 0));
  }
  for (double f : kMarks) {
    // The marks ascend, so the first one above the Nyquist frequency ends the loop; at 44100 Hz
    // the last one drawn is 20000.
    if (f > rate / 2.0) break;
    const double x = spectrumX(l, f, rate);
    p.drawLine(QPointF(x, l.plot.top()), QPointF(x, l.plot.bottom()));
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRectF(x - 30, l.plot.bottom() + 3, 60, kAxis - 4), Qt::AlignHCenter | Qt::AlignTop, hertz(f));
    p.setPen(QPen(QColor(70, 70, 70), 0));
  }
}

void paintRemoved(QPainter& p, const QPolygonF& in, const QPolygonF& out) {
  if (in.size() != out.size() || in.isEmpty()) return;
  // Where the input lies above the output (a smaller y), the band between them.
  QPainterPath removed;
  for (qsizetype i = 0; i + 1 < in.size(); ++i) {
    // A larger y is a lower level. A step is skipped only when the input is at or below the output
    // at both ends; a step where the curves cross is kept.
    if (in[i].y() >= out[i].y() && in[i + 1].y() >= out[i + 1].y()) continue;
    QPolygonF quad;
    quad << in[i] << in[i + 1] << out[i + 1] << out[i];
    removed.addPolygon(quad);
  }
  p.fillPath(removed, QColor::fromRgba(kRemovedColour));
}

void paintStrip(QPainter& p, const SpectrumLayout& l, const SpectrumPicture& picture) {
  p.fillRect(l.strip, QColor(35, 35, 35));
  p.setPen(QColor(200, 200, 200));
  p.drawText(QRectF(l.strip.left(), l.strip.bottom() + 1, l.strip.width(), kStripLabel),
             Qt::AlignLeft | Qt::AlignTop, "Clicks repaired, last " + QString::number(kStripSeconds) + " s");
  p.drawText(QRectF(l.strip.left(), l.strip.bottom() + 1, l.strip.width(), kStripLabel),
             Qt::AlignRight | Qt::AlignTop, "now");
  p.setPen(QPen(QColor::fromRgba(kClickColour), 2));
  for (double age : picture.clickAges) {
    const double x = stripX(l, age);
    p.drawLine(QPointF(x, l.strip.top() + 2), QPointF(x, l.strip.bottom() - 2));
  }
}

}  // namespace

SpectrumLayout spectrumLayout(const QRectF& a) {
  SpectrumLayout l;
  const double stripTop = a.bottom() - kStripLabel - kStripHeight;
  // An area of 640 by 360 at the origin gives a strip top of 310 and a plot 568 wide from y 10 to
  // 282. The floor of 10 keeps the height positive in a very low area.
  l.plot = QRectF(a.left() + kLeft, a.top() + kTop, a.width() - kLeft - kRight,
                  std::max(10.0, stripTop - kAxis - 6 - (a.top() + kTop)));
  l.strip = QRectF(l.plot.left(), stripTop, l.plot.width(), kStripHeight);
  return l;
}

double spectrumX(const SpectrumLayout& l, double frequency, int rate) {
  // The rate must be above 40 Hz, or the clamp's bounds and the logarithm's divisor fail. At 44100
  // Hz, 1000 Hz lies about 56 percent across.
  const double top = rate / 2.0;
  const double f = std::clamp(frequency, kSpectrumLowest, top);
  return l.plot.left() + l.plot.width() * std::log(f / kSpectrumLowest) / std::log(top / kSpectrumLowest);
}

double spectrumY(const SpectrumLayout& l, double db) {
  // Levels beyond the scale stick to its edge; -30 dB lies a quarter of the way down.
  const double d = std::clamp(db, kSpectrumBottomDb, kSpectrumTopDb);
  return l.plot.top() + l.plot.height() * (kSpectrumTopDb - d) / (kSpectrumTopDb - kSpectrumBottomDb);
}

double stripX(const SpectrumLayout& l, double age) {
  // An age of 1 s lies a quarter of the width from the right edge.
  return l.strip.right() - l.strip.width() * std::clamp(age, 0.0, kStripSeconds) / kStripSeconds;
}

void paintSpectrum(QPainter& p, const QRectF& area, const SpectrumPicture& picture) {
  p.fillRect(area, QColor(20, 20, 24));
  const SpectrumLayout l = spectrumLayout(area);
  // Before anything has played, 44100 only gives the grid an axis to draw.
  const int rate = picture.sampleRate > 0 ? picture.sampleRate : 44100;
  paintGrid(p, l, rate);
  p.setRenderHint(QPainter::Antialiasing);
  if (picture.sampleRate > 0) {
    const QPolygonF in = curve(l, picture.inputDb, rate);
    const QPolygonF out = curve(l, picture.outputDb, rate);
    // Shaded first so that both curves are drawn on top.
    paintRemoved(p, in, out);
    p.setPen(QPen(QColor::fromRgba(kInputColour), 1.5));
    p.drawPolyline(in);
    p.setPen(QPen(QColor::fromRgba(kOutputColour), 1.5));
    p.drawPolyline(out);
  } else {
    p.setPen(QColor(200, 200, 200));
    p.drawText(l.plot, Qt::AlignCenter, "Play a file or switch on Play-Thru Audio to see its spectrum.");
  }
  if (!picture.noiseDb.empty()) {
    QPolygonF noise;
    for (const auto& [f, db] : picture.noiseDb) {
      if (f >= kSpectrumLowest) noise << QPointF(spectrumX(l, f, rate), spectrumY(l, db));
    }
    p.setPen(QPen(QColor::fromRgba(kNoiseColour), 1.5, Qt::DashLine));
    p.drawPolyline(noise);
  }
  p.setPen(QPen(QColor::fromRgba(kHumColour), 1, Qt::DashLine));
  for (double h : picture.humHarmonics) {
    const double x = spectrumX(l, h, rate);
    p.drawLine(QPointF(x, l.plot.top()), QPointF(x, l.plot.bottom()));
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  paintStrip(p, l, picture);
  p.setPen(QColor(220, 220, 220));
  p.drawText(QRectF(l.plot.left() + 6, l.plot.top() + 2, l.plot.width() - 12, 16), Qt::AlignRight | Qt::AlignTop,
             picture.noiseDb.empty() ? "input (red)  output (blue)  removed (shaded)  hum notches (green)"
                                     : "input (red)  output (blue)  removed (shaded)  noise estimate (grey)  hum (green)");
}

}  // namespace quellix
