#pragma once
// Drawing helpers shared by the panel's pictures: the panel's colours, a
// seeded noise source, text set from the DejaVu font files, and the
// surfaces of a hardware panel (brushed metal, recesses, key caps, LEDs).

#include <cstdint>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace quellix::art {

// The panel's palette.
inline constexpr QRgb kMetalTop = qRgb(66, 68, 72);      // brushed plate, top edge
inline constexpr QRgb kMetalBottom = qRgb(50, 52, 55);   // brushed plate, bottom edge
inline constexpr QRgb kWell = qRgb(31, 32, 34);          // floor of a recessed box
inline constexpr QRgb kSlot = qRgb(12, 12, 13);          // slider and meter slots
inline constexpr QRgb kPrint = qRgb(206, 209, 213);      // printed labels
inline constexpr QRgb kPrintDim = qRgb(150, 154, 159);   // scale figures, units
inline constexpr QRgb kTick = qRgb(128, 132, 137);       // printed scale ticks
inline constexpr QRgb kKeyText = qRgb(200, 203, 207);    // key legend, unlit
inline constexpr QRgb kKeyTextLit = qRgb(255, 214, 64);  // key legend, lit
inline constexpr QRgb kLedGreen = qRgb(70, 255, 90);
inline constexpr QRgb kLedRed = qRgb(255, 50, 40);
inline constexpr QRgb kLedGrey = qRgb(150, 152, 156);  // the unlit LED of Reset and Lock
inline constexpr QRgb kMarkBlue = qRgb(60, 150, 255);
inline constexpr QRgb kMarkRed = qRgb(255, 60, 50);
inline constexpr QRgb kMarkWhite = qRgb(245, 245, 245);
inline constexpr QRgb kMarkGreen = qRgb(60, 230, 80);

// A small, fixed-seed generator (xorshift32) so every picture comes out the
// same on every run.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [-1, 1).
  double signedUnit() { return (next() >> 8) * (2.0 / 16777216.0) - 1.0; }

 private:
  uint32_t state_;
};

QColor mix(const QColor& a, const QColor& b, qreal t);
QColor withAlpha(const QColor& c, int alpha);

// Text is set from the font files of fonts-dejavu-core, never from whatever
// the font database would substitute.
enum class Face { Sans, SansBold, SerifBold };

struct Type {
  Face face = Face::Sans;
  qreal size = 8;        // pixel size
  qreal stretch = 1.0;   // horizontal scale of the glyphs
  qreal tracking = 0.0;  // extra pixels after each character
};

qreal textWidth(const Type& type, const QString& text);
qreal capHeight(const Type& type);

// Draws text anchored at `at`: horizontally by Qt::AlignLeft, AlignHCenter
// or AlignRight; vertically Qt::AlignBaseline puts the baseline on at.y(),
// Qt::AlignVCenter centres the capitals on at.y() (a pixel row r is r + 0.5).
void drawText(QPainter& p, const Type& type, const QString& text, QPointF at, Qt::Alignment align,
              const QColor& colour);
// The same text printed on metal: a dark shadow one pixel below it.
void drawPrinted(QPainter& p, const Type& type, const QString& text, QPointF at,
                 Qt::Alignment align, const QColor& colour);
// The outline of the text, baseline starting at `origin`, for filled logos.
QPainterPath textPath(const Type& type, const QString& text, QPointF origin);

// Surfaces.
// Fills `area` of an opaque image with horizontally brushed metal shading
// from `top` to `bottom`; `depth` is the streaks' strength in grey levels.
void brushMetal(QImage& image, const QRect& area, const QColor& top, const QColor& bottom,
                uint32_t seed, double depth);
// A box sunk into the plate: dark rim, lit lower lip, soft inner shadow.
void drawRecess(QPainter& p, const QRectF& outer, qreal radius, const QColor& floor);
// An engraved line: a dark groove with a lit edge below or right of it.
void drawEngravedLine(QPainter& p, QPointF from, QPointF to);
// A raised key cap filling `outer`: black outline, a `bevel`-pixel bevel lit
// from the top left, and a face shaded from `faceTop` to `faceBottom`.
void drawKeyCap(QPainter& p, const QPainterPath& outer, int bevel, const QColor& faceTop,
                const QColor& faceBottom);
// An LED of radius r in a dark bezel; lit ones glow onto what is around them.
void drawLed(QPainter& p, QPointF centre, qreal r, const QColor& hue, bool lit);
// A soft halo of `colour` around a path (used for lit legends).
void drawGlow(QPainter& p, const QPainterPath& path, const QColor& colour, qreal radius);
// A panel screw with a slotted head.
void drawScrew(QPainter& p, QPointF centre, qreal r, qreal slotAngle);

// A blank opaque picture, and one that starts as a copy of `backdrop` at
// `place` (a control's pixels of the panel background, so that what lies
// outside a rounded key shows the panel).
QImage blankPicture(QSize size, QRgb fill);
QImage pictureOver(const QImage& backdrop, const QRect& place);

}  // namespace quellix::art
