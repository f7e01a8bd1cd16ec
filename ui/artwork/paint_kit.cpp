/*
 * Sets text and paints metal, recesses, caps, LEDs and screws for the panel's pictures. Measuring,
 * drawing and outlining text share one cached font and one layout step, so their widths agree; the
 * caches fill on first use, so text calls belong on one thread. The painter-based helpers build
 * their shapes from back to front and restore the painter's state before returning. Pictures start
 * as 32-bit images from blankPicture or pictureOver, a pixel size that brushMetal relies on when
 * it writes rows directly.
 */
#include "ui/artwork/paint_kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <QFile>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QList>
#include <QRadialGradient>
#include <QRawFont>
#include <QTransform>

namespace quellix::art {

// A t of 0 gives a and 1 gives b, alpha included; t is not clamped, so keep it within 0..1. Mixing
// a red level of 70 with white at 0.75 gives 70 * 0.25 + 255 * 0.75, about 209.
QColor mix(const QColor& a, const QColor& b, qreal t) {
  const qreal s = 1.0 - t;
  return QColor::fromRgbF(
      float(a.redF() * s + b.redF() * t), float(a.greenF() * s + b.greenF() * t),
      float(a.blueF() * s + b.blueF() * t), float(a.alphaF() * s + b.alphaF() * t));
}

QColor withAlpha(const QColor& c, int alpha) {
  QColor out = c;
  out.setAlpha(std::clamp(alpha, 0, 255));
  return out;
}

// ---- Text ----

namespace {

const char* fontFileName(Face face) {
  switch (face) {
    case Face::Sans:
      return "DejaVuSans.ttf";
    case Face::SansBold:
      return "DejaVuSans-Bold.ttf";
    case Face::SerifBold:
      return "DejaVuSerif-Bold.ttf";
  }
  return "DejaVuSans.ttf";
}

// The font file's bytes, read once; empty when the file is missing.
const QByteArray& fontData(Face face) {
  // Both arrays are indexed by the numeric value of Face, so a new face needs them enlarged as
  // well as a case in fontFileName.
  static std::array<QByteArray, 3> data;
  static std::array<bool, 3> tried{};
  const auto index = static_cast<size_t>(face);
  if (!tried[index]) {
    // Set before the file is opened, so a missing file is not looked for again and its entry stays
    // empty, which rawFont then sees as an invalid font.
    tried[index] = true;
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/") +
               QString::fromLatin1(fontFileName(face)));
    if (file.open(QIODevice::ReadOnly)) data[index] = file.readAll();
  }
  return data[index];
}

// Vertical hinting keeps small figures sharp on their rows without bending
// the glyphs' widths; the same setting on every machine.
const QRawFont& rawFont(const Type& type) {
  // Stretch and tracking are left out of the key because they are applied after the font is
  // chosen. A std::map keeps its elements in place, so references returned earlier survive later
  // insertions.
  static std::map<std::pair<int, qreal>, QRawFont> fonts;
  const auto key = std::make_pair(static_cast<int>(type.face), type.size);
  auto found = fonts.find(key);
  if (found != fonts.end()) return found->second;
  QRawFont font(fontData(type.face), type.size, QFont::PreferVerticalHinting);
  if (!font.isValid()) {
    // The package's files are missing: ask for the same family by name.
    QFont fallback(type.face == Face::SerifBold ? QStringLiteral("DejaVu Serif")
                                                : QStringLiteral("DejaVu Sans"));
    // QFont takes whole pixel sizes, and at least 1, so a fallback for size 7.4 is set at 7.
    fallback.setPixelSize(std::max(1, int(std::lround(type.size))));
    fallback.setBold(type.face != Face::Sans);
    fallback.setHintingPreference(QFont::PreferVerticalHinting);
    font = QRawFont::fromFont(fallback);
  }
  // A fallback font is cached under the same key, so the substitution is settled once per face and
  // size.
  return fonts.emplace(key, font).first->second;
}

struct GlyphLine {
  QList<quint32> glyphs;
  QList<QPointF> positions;  // unstretched, baseline at y = 0
  qreal width = 0;           // stretched
};

// Tracking is divided by the stretch because the positions are scaled by it later. Three glyphs of
// advance 5 with tracking 1 and stretch 0.5 reach x = 15 + 2 * 2 = 19, so the width is 9.5: 7.5 of
// glyphs and two full pixels of tracking. The last glyph adds none, empty text has width 0, and
// the stretch must not be 0.
GlyphLine layOut(const Type& type, const QString& text) {
  const QRawFont& font = rawFont(type);
  GlyphLine line;
  line.glyphs = font.glyphIndexesForString(text);
  const QList<QPointF> advances =
      font.advancesForGlyphIndexes(line.glyphs, QRawFont::KernedAdvances);
  qreal x = 0;
  const qreal extra = type.tracking / type.stretch;
  for (qsizetype i = 0; i < line.glyphs.size(); ++i) {
    line.positions.append(QPointF(x, 0));
    x += advances.value(i).x() + (i + 1 < line.glyphs.size() ? extra : 0.0);
  }
  line.width = x * type.stretch;
  return line;
}

}  // namespace

qreal textWidth(const Type& type, const QString& text) { return layOut(type, text).width; }

qreal capHeight(const Type& type) { return rawFont(type).capHeight(); }

void drawText(QPainter& p, const Type& type, const QString& text, QPointF at, Qt::Alignment align,
              const QColor& colour) {
  const GlyphLine line = layOut(type, text);
  qreal left = at.x();
  if (align & Qt::AlignHCenter) left -= line.width / 2;
  if (align & Qt::AlignRight) left -= line.width;
  qreal baseline = at.y();
  // A whole-pixel baseline lets the vertical hinting land on pixel rows: at.y() = 29.5 with
  // capitals 9 high gives 34. Without AlignVCenter the caller's baseline is used unrounded.
  if (align & Qt::AlignVCenter) baseline = std::round(at.y() + capHeight(type) / 2);
  if (type.stretch == 1.0) left = std::round(left);

  QGlyphRun run;
  run.setRawFont(rawFont(type));
  run.setGlyphIndexes(line.glyphs);
  run.setPositions(line.positions);
  p.save();
  p.translate(left, baseline);
  // Scaling after the translation stretches the glyphs from their left end and leaves the anchor
  // where it was computed.
  if (type.stretch != 1.0) p.scale(type.stretch, 1.0);
  p.setPen(colour);
  p.drawGlyphRun(QPointF(0, 0), run);
  p.restore();
}

void drawPrinted(QPainter& p, const Type& type, const QString& text, QPointF at,
                 Qt::Alignment align, const QColor& colour) {
  drawText(p, type, text, at + QPointF(0, 1), align, QColor(0, 0, 0, 150));
  drawText(p, type, text, at, align, colour);
}

// Nothing is rounded here, unlike in drawText, so a caller that lays the outline under drawn text
// must round the origin itself.
QPainterPath textPath(const Type& type, const QString& text, QPointF origin) {
  const QRawFont& font = rawFont(type);
  const GlyphLine line = layOut(type, text);
  QPainterPath path;
  for (qsizetype i = 0; i < line.glyphs.size(); ++i)
    path.addPath(font.pathForGlyph(line.glyphs[i]).translated(line.positions[i]));
  QTransform place;
  // The transform added last acts first, so glyphs are stretched before being moved and the origin
  // is not scaled: x = 10 at stretch 0.5 and origin 100 lands on 105.
  place.translate(origin.x(), origin.y());
  place.scale(type.stretch, 1.0);
  return place.map(path);
}

// ---- Surfaces ----

void brushMetal(QImage& image, const QRect& area, const QColor& top, const QColor& bottom,
                uint32_t seed, double depth) {
  const QRect r = area & image.rect();
  if (r.isEmpty()) return;
  Noise noise(seed);
  constexpr int kReach = 24;  // half length of a brush streak
  const int w = r.width();
  // Pixel x averages the 49 samples raw[x] to raw[x + 48]. The slide after the last pixel still
  // reads raw[w + 48], hence w + 49 entries.
  std::vector<double> raw(static_cast<size_t>(w + 2 * kReach + 1));
  std::vector<double> streak(static_cast<size_t>(w));
  // Uniform noise in [-1, 1) has a standard deviation of about 0.577, and averaging 49 samples
  // divides it by 7. Multiplying by 7 / 0.577, about 12.1, brings the streaks back to unit spread,
  // so depth keeps its meaning if kReach changes.
  const double streakScale = std::sqrt(2.0 * kReach + 1.0) / 0.577;
  // Lives outside the row loop because a row's shade carries over into the next.
  double rowShade = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (double& v : raw) v = noise.signedUnit();
    double sum = 0;
    for (int i = 0; i < 2 * kReach + 1; ++i) sum += raw[size_t(i)];
    for (int x = 0; x < w; ++x) {
      streak[size_t(x)] = sum / (2 * kReach + 1) * streakScale;
      // Sliding the window by one sample avoids summing 49 values again for the next pixel.
      sum += raw[size_t(x + 2 * kReach + 1)] - raw[size_t(x)];
    }
    // Neighbouring rows share a little of their shade, as brushing does.
    rowShade = 0.35 * rowShade + 0.65 * noise.signedUnit() / 0.577;
    // Runs from 0 on the first row to 1 on the last; a single row takes the top colour instead of
    // dividing by zero. The rows are those left after clipping to the image.
    const double t = r.height() > 1 ? double(y - r.top()) / (r.height() - 1) : 0.0;
    const double br = top.red() + (bottom.red() - top.red()) * t;
    const double bg = top.green() + (bottom.green() - top.green()) * t;
    const double bb = top.blue() + (bottom.blue() - top.blue()) * t;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const double fine = noise.signedUnit() / 0.577;
      // The same offset goes to red, green and blue, so the brushing changes brightness and not
      // hue until a channel is clamped.
      const double v = depth * (0.45 * rowShade + 0.4 * streak[size_t(x)] + 0.2 * fine);
      auto level = [v](double base) { return std::clamp(int(std::lround(base + v)), 0, 255); };
      line[r.left() + x] = qRgb(level(br), level(bg), level(bb));
    }
  }
}

void drawRecess(QPainter& p, const QRectF& outer, qreal radius, const QColor& floor) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // The lower lip catches the light from the top left.
  p.setBrush(QColor(255, 255, 255, 36));
  // The rim drawn next covers this shape except for a sliver at the bottom and right, which
  // remains as the lit lip.
  p.drawRoundedRect(outer.translated(1, 1), radius, radius);
  p.setBrush(QColor(6, 6, 7, 235));
  p.drawRoundedRect(outer, radius, radius);
  const QRectF inner = outer.adjusted(1, 1, -1, -1);
  const qreal r = std::max<qreal>(0, radius - 1);
  p.setBrush(floor);
  p.drawRoundedRect(inner, r, r);
  // Inner shadow under the top and left walls.
  QPainterPath clip;
  clip.addRoundedRect(inner, r, r);
  // Intersecting keeps a clip the caller may have set, while the shadows stay within the rounded
  // floor.
  p.setClipPath(clip, Qt::IntersectClip);
  QLinearGradient fromTop(inner.topLeft(), inner.topLeft() + QPointF(0, 5));
  fromTop.setColorAt(0, QColor(0, 0, 0, 120));
  fromTop.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(QRectF(inner.left(), inner.top(), inner.width(), 5), fromTop);
  QLinearGradient fromLeft(inner.topLeft(), inner.topLeft() + QPointF(3, 0));
  fromLeft.setColorAt(0, QColor(0, 0, 0, 70));
  fromLeft.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(QRectF(inner.left(), inner.top(), 3, inner.height()), fromLeft);
  p.restore();
}

void drawEngravedLine(QPainter& p, QPointF from, QPointF to) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // An exact diagonal or a zero-length line counts as vertical and gets its lit edge on the right.
  const bool horizontal = std::abs(to.y() - from.y()) < std::abs(to.x() - from.x());
  const QPointF lit = horizontal ? QPointF(0, 1) : QPointF(1, 0);
  p.setPen(QColor(0, 0, 0, 130));
  p.drawLine(from, to);
  p.setPen(QColor(255, 255, 255, 30));
  p.drawLine(from + lit, to + lit);
  p.restore();
}

void drawKeyCap(QPainter& p, const QPainterPath& outer, int bevel, const QColor& faceTop,
                const QColor& faceBottom) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const QRectF box = outer.boundingRect();
  // Works for rounded boxes and ovals alike. At d = 3 a 49 x 46 outline is scaled by 43/49 and
  // 40/46, so its corners shrink too. The outline must be wider and higher than 2 * d.
  auto inset = [&](qreal d) {
    // Scale the outline about its centre so that it shrinks by d on each side.
    QTransform t;
    const QPointF c = box.center();
    t.translate(c.x(), c.y());
    t.scale((box.width() - 2 * d) / box.width(), (box.height() - 2 * d) / box.height());
    t.translate(-c.x(), -c.y());
    return t.map(outer);
  };
  p.setBrush(QColor(8, 8, 9));
  // The outline, ring and face are filled whole, one over the other; what the next leaves
  // uncovered is the black edge and then the bevel.
  p.drawPath(outer);
  QLinearGradient ring(box.topLeft(), box.bottomRight());
  ring.setColorAt(0.0, QColor(138, 142, 148));
  ring.setColorAt(0.45, QColor(84, 87, 92));
  ring.setColorAt(1.0, QColor(20, 21, 23));
  p.setBrush(ring);
  p.drawPath(inset(1));
  QLinearGradient face(box.topLeft(), box.bottomLeft());
  face.setColorAt(0.0, faceTop);
  face.setColorAt(1.0, faceBottom);
  p.setBrush(face);
  p.drawPath(inset(1 + bevel));
  p.restore();
}

void drawLed(QPainter& p, QPointF centre, qreal r, const QColor& hue, bool lit) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  if (lit) {
    // The glow goes first so that bezel and dome cover its middle. It reaches 3.4 radii, and a
    // caller that wants it confined must set a clip.
    QRadialGradient glow(centre, r * 3.4);
    glow.setColorAt(0.0, withAlpha(hue, 150));
    glow.setColorAt(0.35, withAlpha(hue, 60));
    glow.setColorAt(1.0, withAlpha(hue, 0));
    p.setBrush(glow);
    p.drawEllipse(centre, r * 3.4, r * 3.4);
  }
  // Bezel: a dark ring with a lit lower edge.
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawEllipse(centre + QPointF(0.3, 0.5), r + 1.0, r + 1.0);
  p.setBrush(QColor(5, 5, 6));
  p.drawEllipse(centre, r + 1.0, r + 1.0);
  // The focal point sits up and to the left, 0.46 r from the centre, which puts the bright spot on
  // the side the light comes from.
  QRadialGradient dome(centre, r, centre + QPointF(-0.3 * r, -0.35 * r));
  if (lit) {
    dome.setColorAt(0.0, mix(hue, Qt::white, 0.75));
    dome.setColorAt(0.45, mix(hue, Qt::white, 0.2));
    dome.setColorAt(1.0, hue.darker(130));
  } else {
    dome.setColorAt(0.0, mix(hue, QColor(40, 42, 44), 0.55));
    dome.setColorAt(1.0, mix(hue, QColor(8, 8, 9), 0.8));
  }
  p.setBrush(dome);
  p.drawEllipse(centre, r, r);
  p.setBrush(QColor(255, 255, 255, lit ? 170 : 70));
  p.drawEllipse(centre + QPointF(-0.35 * r, -0.4 * r), 0.34 * r, 0.26 * r);
  p.restore();
}

void drawGlow(QPainter& p, const QPainterPath& path, const QColor& colour, qreal radius) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  constexpr int kSteps = 5;
  for (int i = kSteps; i >= 1; --i) {
    // Five strokes of equal alpha overlap, widest first. With radius 2 and alpha 120 they are 4.0
    // to 0.8 wide at alpha 20; beside the path all five add up to about 85, and the rim gets one.
    // The integer division makes an alpha below 6 invisible.
    QPen pen(withAlpha(colour, colour.alpha() / (kSteps + 1)), 2.0 * radius * i / kSteps);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPath(path);
  }
  p.restore();
}

void drawScrew(QPainter& p, QPointF centre, qreal r, qreal slotAngle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawEllipse(centre + QPointF(0.5, 0.5), r + 0.8, r + 0.8);
  p.setBrush(QColor(10, 10, 11));
  p.drawEllipse(centre, r + 0.8, r + 0.8);
  QRadialGradient head(centre, r, centre + QPointF(-0.4 * r, -0.4 * r));
  head.setColorAt(0.0, QColor(170, 173, 178));
  head.setColorAt(0.6, QColor(100, 103, 108));
  head.setColorAt(1.0, QColor(48, 50, 53));
  p.setBrush(head);
  p.drawEllipse(centre, r, r);
  // From here on coordinates are relative to the screw's centre and turned by slotAngle degrees,
  // so the slot comes last.
  p.translate(centre);
  p.rotate(slotAngle);
  p.setBrush(QColor(255, 255, 255, 60));
  // The dark slot covers this bar down to 0.4, leaving a light edge from 0.4 to 1.0 along one
  // side.
  p.drawRect(QRectF(-r * 0.85, -0.2, r * 1.7, 1.2));
  p.setBrush(QColor(18, 18, 20));
  p.drawRect(QRectF(-r * 0.85, -0.7, r * 1.7, 1.1));
  p.restore();
}

QImage blankPicture(QSize size, QRgb fill) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// The copy is separate from the backdrop and its coordinates start at (0, 0), so painters use the
// size of the place and not its position.
QImage pictureOver(const QImage& backdrop, const QRect& place) {
  return backdrop.copy(place).convertToFormat(QImage::Format_RGB32);
}

}  // namespace quellix::art
