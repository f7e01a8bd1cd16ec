/*
 * Turns the figures measured before and after a restoration into pictures: two stacked
 * spectrograms, a chart of both average spectra, and a waveform outline with click marks. Each
 * picture starts as a white image with shared margins and gets its data, scales and caption
 * painted in. Frequency axes are logarithmic, from kLowestFrequency to half the source's sample
 * rate. The drawing functions only read the figures and each returns its own image, so the three
 * can run on separate threads; the results are then stacked into one image or encoded as separate
 * PNGs.
 */
#include "report/report_pictures.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace quellix::report {

namespace {

// The margins hold the text: labels on the left end 6 pixels short of the plot, and those below
// start 5 pixels under it and take 14 rows.
constexpr int kMarginLeft = 64;
constexpr int kMarginRight = 16;
constexpr int kMarginTop = 28;
constexpr int kMarginBottom = 34;
constexpr int kGramHeight = 200;     // one spectrogram's rows, drawn
constexpr int kChartHeight = 300;
constexpr int kWaveHeight = 180;
constexpr double kGramTopDb = 0.0;   // colour scale of the spectrograms
// With the top at 0 dB, -120 dB and below come out black, and -60 dB lands at level 0.5.
constexpr double kGramRangeDb = 120.0;
constexpr double kChartTopDb = 0.0;
constexpr double kChartBottomDb = -140.0;

// Qt maps a PNG's quality to zlib's level: 80 is level 1, several times
// faster than the default for files about a tenth larger.
constexpr int kPngQuality = 80;

const QColor kBeforeColour(200, 70, 40);
const QColor kAfterColour(30, 90, 200);
// The fourth value is alpha, 70 of 255, so the grid stays visible through the shading.
const QColor kRemovedColour(200, 70, 40, 70);
const QColor kGridColour(210, 210, 210);

// A 300-pixel chart keeps 300 - 28 - 34 = 238 plot rows, from 28 to 265; QRect::bottom() is the
// last row inside, not the one after it.
QRect plotArea(int height) {
  return QRect(kMarginLeft, kMarginTop, kPictureWidth - kMarginLeft - kMarginRight,
               height - kMarginTop - kMarginBottom);
}

QImage blank(int height) {
  QImage image(kPictureWidth, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Black (quiet) through blue, red and yellow to white (loud).
QRgb heat(double level) {
  // Level 0.5 gives red 0.5, green 0 and blue 2.0 - 1.5 = 0.5, the purple (127, 0, 127). Levels
  // outside 0 to 1 take the end colours.
  const double t = std::clamp(level, 0.0, 1.0);
  const double r = std::clamp(3.0 * t - 1.0, 0.0, 1.0);
  const double g = std::clamp(3.0 * t - 2.0, 0.0, 1.0) * 0.8 + std::clamp(2.0 * t - 1.0, 0.0, 1.0) * 0.2;
  const double b = std::clamp(t < 0.33 ? 3.0 * t : 2.0 - 3.0 * t, 0.0, 1.0) + std::clamp(3.0 * t - 2.0, 0.0, 1.0);
  return qRgb(static_cast<int>(255 * r), static_cast<int>(255 * std::min(1.0, g)),
              static_cast<int>(255 * std::min(1.0, b)));
}

// Gives 0 at kLowestFrequency and 1 at `top`, with equal frequency ratios equally far apart. Lower
// frequencies are raised to kLowestFrequency, which keeps the logarithm from going negative or
// infinite. `top` must lie above kLowestFrequency, or the divisor is not positive.
double logPosition(double frequency, double top) {
  return std::log(std::max(frequency, kLowestFrequency) / kLowestFrequency) / std::log(top / kLowestFrequency);
}

// Keep these ascending: the loops over them stop at the first mark above the top frequency.
const double kFrequencyMarks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};

QString frequencyLabel(double f) {
  return f >= 1000 ? QString::number(f / 1000) + "k" : QString::number(f);
}

void drawTimeAxis(QPainter& p, const QRect& area, double seconds) {
  p.setPen(Qt::black);
  // The step grows with the length to keep labels apart: 240 s takes a step of 30 and gets nine
  // marks, 0 to 240.
  const double step = seconds > 600 ? 120 : seconds > 120 ? 30 : seconds > 30 ? 10 : seconds > 5 ? 1 : 0.5;
  // The small slack keeps the last mark when rounding leaves `seconds` a hair short of it. A
  // length of 0 still gets one mark, at the left edge.
  for (double t = 0; t <= seconds + 1e-9; t += step) {
    const int x = area.left() + static_cast<int>(area.width() * (seconds > 0 ? t / seconds : 0));
    p.drawLine(x, area.bottom(), x, area.bottom() + 4);
    p.drawText(QRect(x - 30, area.bottom() + 5, 60, 14), Qt::AlignHCenter, QString::number(t) + " s");
  }
}

void drawGram(QImage& image, const QRect& area, const StreamFigures& f) {
  for (int y = 0; y < area.height(); ++y) {
    // Image rows run downwards and bands upwards, so the bottom row shows band 0 and the top row
    // the highest bands.
    const int band = (area.height() - 1 - y) * kSpectrogramBands / area.height();
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y));
    for (int x = 0; x < area.width(); ++x) {
      const int column = x * kPictureColumns / area.width();
      // The values lie column by column, with the band index running fastest. Without a
      // spectrogram, -300 dB is far below the colour scale and paints the area black.
      const double db = f.spectrogramDb.empty() ? -300.0
                        : f.spectrogramDb[static_cast<size_t>(column) * kSpectrogramBands + band];
      line[area.left() + x] = heat((db - (kGramTopDb - kGramRangeDb)) / kGramRangeDb);
    }
  }
}

void drawFrequencyScale(QPainter& p, const QRect& area, double top) {
  p.setPen(Qt::black);
  for (double f : kFrequencyMarks) {
    if (f > top) break;
    const int y = area.bottom() - static_cast<int>(area.height() * logPosition(f, top));
    p.drawLine(area.left() - 4, y, area.left(), y);
    p.drawText(QRect(0, y - 7, area.left() - 6, 14), Qt::AlignRight | Qt::AlignVCenter, frequencyLabel(f));
  }
}

// The points of an average spectrum on the chart. Where several bins fall
// on one pixel column (most of them, on a logarithmic axis) the column
// keeps its highest and lowest point, in the order of the bins: the same
// line drawn, without thousands of segments for the rasteriser to stroke.
template <typename X, typename Y>
QPolygonF spectrumCurve(const StreamFigures& s, const X& xOf, const Y& yOf) {
  QPolygonF points;
  // No real pixel column has this number, so the first point opens a new one.
  int column = INT32_MIN;
  size_t first = 0;  // where the current pixel column's points begin
  // Bin 0 is 0 Hz, which has no place on a logarithmic axis.
  for (size_t k = 1; k < s.spectrumDb.size(); ++k) {
    const double f = static_cast<double>(k) * s.sampleRate / kSpectrumSize;
    if (f < kLowestFrequency) continue;
    const QPointF p(xOf(f), yOf(s.spectrumDb[k]));
    const int c = static_cast<int>(std::floor(p.x()));
    if (c != column || points.size() - first < 2) {
      if (c != column) first = points.size();
      column = c;
      points << p;
      continue;
    }
    // The column holds two points: keep the extremes, in bin order.
    QPointF& a = points[first];
    QPointF& b = points[first + 1];
    // y grows downwards, so `low` is the louder point. With y values 10 and 30 held, a new 5
    // replaces the 10, a new 40 replaces the 30, and a 20 is dropped.
    const double low = std::min(a.y(), b.y());
    const double high = std::max(a.y(), b.y());
    if (p.y() < low) {
      (a.y() == low ? a : b) = p;
    } else if (p.y() > high) {
      (a.y() == high ? a : b) = p;
    } else {
      continue;
    }
    // A replaced first point now has the later bin, so the pair is swapped to keep x ascending
    // along the line.
    if (b.x() < a.x()) std::swap(a, b);
  }
  return points;
}

}  // namespace

QImage drawSpectrograms(const StreamFigures& before, const StreamFigures& after) {
  const int height = kMarginTop + 2 * kGramHeight + 24 + kMarginBottom;
  QImage image = blank(height);
  QPainter p(&image);
  // Both frequency scales and the time axis are taken from `before`, so the two halves are
  // labelled alike.
  const double top = before.sampleRate / 2.0;
  const QRect upper(kMarginLeft, kMarginTop, kPictureWidth - kMarginLeft - kMarginRight, kGramHeight);
  // bottom() is 28 + 199 = 227, so the lower plot starts at 252, leaving the 24 rows of gap
  // counted in `height`.
  const QRect lower(upper.left(), upper.bottom() + 25, upper.width(), kGramHeight);
  drawGram(image, upper, before);
  drawGram(image, lower, after);
  p.drawText(QRect(upper.left(), 4, upper.width(), 20), Qt::AlignLeft, "Spectrogram before (top) and after (bottom), Hz");
  drawFrequencyScale(p, upper, top);
  drawFrequencyScale(p, lower, top);
  drawTimeAxis(p, lower, before.sampleRate ? static_cast<double>(before.frames) / before.sampleRate : 0);
  return image;
}

QImage drawAverageSpectra(const StreamFigures& before, const StreamFigures& after,
                          const std::vector<double>& humHarmonics) {
  QImage image = blank(kChartHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect area = plotArea(kChartHeight);
  const double top = before.sampleRate / 2.0;
  auto xOf = [&](double f) { return area.left() + area.width() * logPosition(f, top); };
  // Levels are clamped to the chart, so silence runs along its lower edge: -70 dB falls at 28 +
  // 119 = 147 and -140 dB at 266.
  auto yOf = [&](double db) {
    return area.top() + area.height() * (kChartTopDb - std::clamp(db, kChartBottomDb, kChartTopDb)) /
                            (kChartTopDb - kChartBottomDb);
  };
  p.setPen(kGridColour);
  for (double db = kChartTopDb; db >= kChartBottomDb; db -= 20) {
    p.drawLine(QPointF(area.left(), yOf(db)), QPointF(area.right(), yOf(db)));
  }
  for (double f : kFrequencyMarks) {
    if (f > top) break;
    p.drawLine(QPointF(xOf(f), area.top()), QPointF(xOf(f), area.bottom()));
  }
  const auto curve = [&](const StreamFigures& s) { return spectrumCurve(s, xOf, yOf); };
  // How many points a pixel column keeps depends on its number of bins, not on their levels.
  // Curves with the same sample rate and spectrum length therefore match in size, which the
  // shading needs to pair them.
  const QPolygonF b = curve(before);
  const QPolygonF a = curve(after);
  // What was removed: the area between the two curves where "before" is higher.
  if (b.size() == a.size() && !b.isEmpty()) {
    QPainterPath removed;
    QPolygonF band = b;
    // The outline runs along `before` from left to right and back along `after`, closing the band.
    // The limit holds the way back at row 265, since yOf can reach 266.
    for (qsizetype i = a.size() - 1; i >= 0; --i) band << QPointF(a[i].x(), std::min(a[i].y(), area.bottom() * 1.0));
    removed.addPolygon(band);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(removed, kRemovedColour);
    // The hint stays with the painter, so it is switched back on for the curves that follow.
    p.setRenderHint(QPainter::Antialiasing);
  }
  p.setPen(QPen(kBeforeColour, 1.0));
  p.drawPolyline(b);
  // Drawn second, so where nothing changed the blue line covers the red one.
  p.setPen(QPen(kAfterColour, 1.0));
  p.drawPolyline(a);
  p.setPen(QPen(Qt::darkGreen, 1, Qt::DashLine));
  for (double h : humHarmonics) p.drawLine(QPointF(xOf(h), area.top()), QPointF(xOf(h), area.bottom()));
  p.setPen(Qt::black);
  for (double db = kChartTopDb; db >= kChartBottomDb; db -= 20) {
    p.drawText(QRect(0, static_cast<int>(yOf(db)) - 7, area.left() - 6, 14), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(db) + " dB");
  }
  for (double f : kFrequencyMarks) {
    if (f > top) break;
    p.drawText(QRect(static_cast<int>(xOf(f)) - 30, area.bottom() + 5, 60, 14), Qt::AlignHCenter,
               frequencyLabel(f));
  }
  p.drawText(QRect(area.left(), 4, area.width(), 20), Qt::AlignLeft,
             "Average spectrum: before (red), after (blue), removed (shaded), hum harmonics (green), Hz");
  return image;
}

QImage drawWaveform(const StreamFigures& after, const std::vector<double>& clickSeconds) {
  QImage image = blank(kWaveHeight);
  QPainter p(&image);
  const QRect area = plotArea(kWaveHeight);
  const double seconds = after.sampleRate ? static_cast<double>(after.frames) / after.sampleRate : 0;
  p.setPen(kGridColour);
  p.drawLine(area.left(), area.center().y(), area.right(), area.center().y());
  p.setPen(QColor(240, 150, 0));
  // The click lines go in before the outline, which then paints over them where they cross.
  for (double t : clickSeconds) {
    const int x = area.left() + static_cast<int>(area.width() * (seconds > 0 ? t / seconds : 0));
    p.drawLine(x, area.top(), x, area.bottom());
  }
  p.setPen(kAfterColour);
  const double half = area.height() / 2.0;
  for (int x = 0; x < area.width(); ++x) {
    // Reaches indexes up to kPictureColumns - 1, so outline.high and outline.low must both be that
    // long, even for a file without frames.
    const int c = x * kPictureColumns / area.width();
    const double hi = std::clamp<double>(after.outline.high[c], -1.0, 1.0);
    const double lo = std::clamp<double>(after.outline.low[c], -1.0, 1.0);
    p.drawLine(QPointF(area.left() + x, area.center().y() - hi * half),
               QPointF(area.left() + x, area.center().y() - lo * half));
  }
  drawTimeAxis(p, area, seconds);
  p.setPen(Qt::black);
  p.drawText(QRect(area.left(), 4, area.width(), 20), Qt::AlignLeft,
             "Waveform after, with the repaired clicks (orange)");
  return image;
}

QImage drawReportPicture(const StreamFigures& before, const StreamFigures& after,
                         const std::vector<double>& humHarmonics, const std::vector<double>& clickSeconds) {
  QImage parts[3];
  // Each thread fills its own element of `parts`, and the waveform is drawn on the calling thread.
  // Both joins must come before the heights are read.
  std::thread spectrograms([&] { parts[0] = drawSpectrograms(before, after); });
  std::thread spectra([&] { parts[1] = drawAverageSpectra(before, after, humHarmonics); });
  parts[2] = drawWaveform(after, clickSeconds);
  spectrograms.join();
  spectra.join();
  int height = 0;
  for (const QImage& i : parts) height += i.height();
  // The new image's pixels are not initialised; the parts, each kPictureWidth wide, cover it
  // fully: 486 + 300 + 180 = 966 rows.
  QImage all(kPictureWidth, height, QImage::Format_RGB32);
  QPainter p(&all);
  int y = 0;
  for (const QImage& i : parts) {
    p.drawImage(0, y, i);
    y += i.height();
  }
  return all;
}

QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format is named because a buffer has no file extension to tell it from.
  image.save(&buffer, "PNG", kPngQuality);
  return bytes;
}

ReportPngs drawReportPngs(const StreamFigures& before, const StreamFigures& after,
                          const std::vector<double>& humHarmonics, const std::vector<double>& clickSeconds) {
  ReportPngs pngs;
  // Encoding happens inside each thread as well, so the PNG compression also runs side by side.
  // `pngs` may be returned only after both joins, as the threads write into it.
  std::thread spectrograms([&] { pngs.spectrograms = pngBytes(drawSpectrograms(before, after)); });
  std::thread spectra([&] { pngs.averageSpectra = pngBytes(drawAverageSpectra(before, after, humHarmonics)); });
  pngs.waveform = pngBytes(drawWaveform(after, clickSeconds));
  spectrograms.join();
  spectra.join();
  return pngs;
}

void loadPictureFonts() {
  QImage image(1, 1, QImage::Format_RGB32);
  QPainter p(&image);
  // The picture is thrown away; drawing one character makes Qt set up its fonts now instead of
  // during the first real picture. It needs the application object to exist already.
  p.drawText(QRect(0, 0, 1, 1), Qt::AlignLeft, "0");
}

}  // namespace quellix::report
