// The panel: brushed dark metal with the product's name, the recessed boxes
// that hold the module buttons, the slider slots with their printed scales,
// the Output box with both meters, the key bed and the maker's mark.

#include <QLinearGradient>
#include <QStringList>

#include "ui/artwork/paint_kit.h"
#include "ui/artwork/panel_layout.h"
#include "ui/artwork/pictures.h"

namespace quellix::art {
namespace {

const Type kScaleType{Face::Sans, 7.0};
const Type kUnitType{Face::Sans, 6.5};
const Type kLabelType{Face::SansBold, 8.0, 0.9};
const Type kBoxTitleType{Face::SansBold, 8.0};

// Widens the rect by d on each side. It works from width() and height() because QRect::right() is
// the last column inside and would lose a pixel: 16 x 121 at (10, 20) grown by 1 becomes 18 x 123
// at (9, 19).
QRectF grow(const QRect& r, qreal d) {
  return QRectF(r.x() - d, r.y() - d, r.width() + 2 * d, r.height() + 2 * d);
}

// Light on the top and left and dark on the bottom and right make the plate look raised. The side
// lines start at row 1 so that their translucent colours do not mix with the top line at its
// corners.
void drawPlateEdges(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  const int w = kPanelSize.width();
  const int h = kPanelSize.height();
  p.setPen(QColor(255, 255, 255, 55));
  p.drawLine(0, 0, w - 1, 0);
  p.setPen(QColor(255, 255, 255, 30));
  p.drawLine(0, 1, 0, h - 1);
  p.setPen(QColor(0, 0, 0, 120));
  p.drawLine(0, h - 1, w - 1, h - 1);
  p.drawLine(w - 1, 1, w - 1, h - 1);
  p.restore();
}

void drawProductName(QPainter& p) {
  const Type nameType{Face::SansBold, 34.0, 1.0, 1.0};
  const QString name = QStringLiteral("Quellix");
  const qreal width = textWidth(nameType, name);
  // The name is centred on column 219 by its measured width, with its baseline on row 39. The
  // strokes and stripes below are placed from the same numbers, so they follow if the font gives
  // another width.
  const QPointF origin(219 - width / 2, 39);
  const QPainterPath glyphs = textPath(nameType, name, origin);

  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // Stamped into the plate: a dark shadow below and a lit rim above.
  p.setBrush(QColor(0, 0, 0, 150));
  // The chrome fill further down covers the middle of both offset copies and leaves their edges as
  // shadow and rim, so it has to come last.
  p.drawPath(glyphs.translated(0.8, 1.6));
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawPath(glyphs.translated(-0.5, -0.8));
  // The gradient spans rows 13 to 41. Its stops at 0.45 and 0.55 fall near rows 25.6 and 28.4, and
  // the tone brightens again below them, which reads as a reflection in chrome.
  QLinearGradient chrome(0, origin.y() - 26, 0, origin.y() + 2);
  chrome.setColorAt(0.0, QColor(246, 247, 249));
  chrome.setColorAt(0.45, QColor(190, 194, 200));
  chrome.setColorAt(0.55, QColor(150, 154, 160));
  chrome.setColorAt(1.0, QColor(214, 217, 222));
  p.setBrush(chrome);
  p.drawPath(glyphs);
  p.restore();

  // A thin yellow stroke under the name, and the line of what it does.
  const qreal left = origin.x() + 2;
  const qreal right = origin.x() + width - 2;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0, 0, 0, 120));
  p.drawLine(QPointF(left, 48), QPointF(right, 48));
  p.setPen(QColor(230, 184, 40));
  p.drawLine(QPointF(left, 47), QPointF(right, 47));
  p.restore();
  drawPrinted(p, Type{Face::Sans, 7.0, 1.0, 1.6}, QStringLiteral("AUDIO RESTORATION"),
              QPointF(219, 53.5), Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrintDim));

  // Pin stripes either side of the name.
  for (int y : {25, 29}) {
    drawEngravedLine(p, QPointF(28, y), QPointF(origin.x() - 14, y));
    drawEngravedLine(p, QPointF(origin.x() + width + 14, y), QPointF(409, y));
  }
}

void drawMakersMark(QPainter& p) {
  // A folded corner: a lit face and its shadowed fold.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const QPointF o(18, 281);
  QPainterPath sheet;
  sheet.moveTo(o);
  sheet.lineTo(o + QPointF(20, 0));
  sheet.lineTo(o + QPointF(20, 11));
  sheet.lineTo(o + QPointF(9, 22));
  sheet.lineTo(o + QPointF(0, 22));
  sheet.closeSubpath();
  QPainterPath fold;
  // The fold shares the sheet's cut diagonal from (20, 11) to (9, 22) and lies on top of the
  // sheet, so it is drawn after it.
  fold.moveTo(o + QPointF(20, 11));
  fold.lineTo(o + QPointF(9, 11));
  fold.lineTo(o + QPointF(9, 22));
  fold.closeSubpath();
  p.setBrush(QColor(0, 0, 0, 140));
  p.drawPath(sheet.translated(0.8, 1.2));
  QLinearGradient light(o, o + QPointF(20, 22));
  light.setColorAt(0, QColor(255, 226, 120));
  light.setColorAt(1, QColor(214, 160, 30));
  p.setBrush(light);
  p.drawPath(sheet);
  p.setBrush(QColor(120, 84, 10));
  p.drawPath(fold);
  p.restore();

  const Type makerType{Face::SerifBold, 14.0, 1.0, 0.4};
  drawPrinted(p, makerType, QStringLiteral("Brightfold"), QPointF(45, 296), Qt::AlignBaseline,
              QColor(kPrint));
  drawPrinted(p, Type{Face::Sans, 6.5, 1.0, 1.2}, QStringLiteral("DIGITAL AUDIO"),
              QPointF(46, 306.5), Qt::AlignLeft | Qt::AlignVCenter, QColor(kPrintDim));
}

// A slider's slot with its printed scale: ticks on both sides, the figures
// on one of them, the marked step in its colour.
struct Scale {
  QRect slider;
  int travel;
  QStringList labels;
  // Index into labels, counted from 0; a value outside the list would leave the scale without a
  // mark.
  int markIndex;
  QRgb mark;
  bool labelsOnLeft;
};

// The ticks are drawn with antialiasing off to stay sharp, and the figures follow in a second pass
// once the painter's state is restored. The number of labels sets the number of main ticks.
void drawSliderScale(QPainter& p, const Scale& s) {
  drawRecess(p, grow(s.slider, 1), 1.5, QColor(kSlot));
  const int n = int(s.labels.size());
  // The recess is one pixel larger than the slider on either side, so the ticks begin two columns
  // out, just past its rect.
  const int leftTick = s.slider.left() - 2;    // last column of a left tick
  const int rightTick = s.slider.right() + 2;  // first column of a right tick
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int i = 0; i < n; ++i) {
    const int row = s.slider.top() + scaleRow(i, n, s.travel);
    const bool marked = i == s.markIndex;
    const QColor tick = marked ? QColor(s.mark) : QColor(kTick);
    p.setPen(tick);
    // drawLine includes both ends, so a plain tick is 3 pixels long and the marked one 4.
    p.drawLine(leftTick - (marked ? 3 : 2), row, leftTick, row);
    p.drawLine(rightTick, row, rightTick + (marked ? 3 : 2), row);
    // A short tick goes halfway to the next step, so the last step has none and seven figures give
    // six. The integer division rounds down: rows 10 and 21 give 15.
    if (i + 1 < n) {
      const int next = s.slider.top() + scaleRow(i + 1, n, s.travel);
      const int middle = (row + next) / 2;
      p.setPen(QColor(96, 100, 105));
      p.drawLine(leftTick - 1, middle, leftTick, middle);
      p.drawLine(rightTick, middle, rightTick + 1, middle);
    }
  }
  p.restore();
  for (int i = 0; i < n; ++i) {
    const qreal centre = s.slider.top() + scaleRow(i, n, s.travel) + 0.5;
    const bool marked = i == s.markIndex;
    const QColor colour = marked ? QColor(kPrint) : QColor(kPrintDim);
    if (s.labelsOnLeft)
      drawPrinted(p, kScaleType, s.labels[i], QPointF(leftTick - 5, centre),
                  Qt::AlignRight | Qt::AlignVCenter, colour);
    else
      drawPrinted(p, kScaleType, s.labels[i], QPointF(rightTick + 5, centre),
                  Qt::AlignLeft | Qt::AlignVCenter, colour);
  }
}

void drawModuleArea(QPainter& p) {
  const QString minus = QStringLiteral("\u2212");
  // The boxes that hold the module buttons.
  drawRecess(p, grow(kNoiseReductionButton, 4), 4, QColor(kWell));
  drawRecess(p, grow(kPopButton, 4), 4, QColor(kWell));
  // This box is worked out from the four buttons and follows them, but the engraved line at row
  // 104 is fixed and has to be moved by hand if the layout changes.
  const QRect filters =
      kFiltersButton.united(kRumbleButton).united(kHum50Button).united(kHum60Button);
  drawRecess(p, grow(filters, 4), 4, QColor(kWell));
  drawEngravedLine(p, QPointF(filters.left() + 3, 104), QPointF(filters.right() - 3, 104));

  // Seams between the modules.
  drawEngravedLine(p, QPointF(146, 108), QPointF(146, 256));
  drawEngravedLine(p, QPointF(231, 108), QPointF(231, 256));

  // Index 3 is the 0 in the middle of seven figures. The label counts here agree with the track
  // rows in artwork.cpp: 7 steps for the blue and red marks, 5 for the white one.
  drawSliderScale(p, Scale{kThresholdSlider,
                           kLongTravel,
                           {"36", "24", "12", "0", minus + "12", minus + "24", minus + "36"},
                           3,
                           kMarkBlue,
                           true});
  drawSliderScale(p, Scale{kAttenuationSlider,
                           kLongTravel,
                           {"0", "6", "12", "18", "24", "30", "36"},
                           0,
                           kMarkRed,
                           false});
  drawSliderScale(
      p,
      Scale{
          kSensitivitySlider, kLongTravel, {"100%", "75", "50", "25", "0"}, 0, kMarkWhite, false});
  // An offset of 7 equals that of the figures, 2 to the tick and 5 more to the text, so the unit
  // ends flush with them.
  drawPrinted(p, kUnitType, QStringLiteral("dB"),
              QPointF(kThresholdSlider.left() - 7, kThresholdSlider.top() - 6.5),
              Qt::AlignRight | Qt::AlignVCenter, QColor(kPrintDim));
  drawPrinted(p, kUnitType, QStringLiteral("dB"),
              QPointF(kAttenuationSlider.right() + 8, kAttenuationSlider.top() - 6.5),
              Qt::AlignLeft | Qt::AlignVCenter, QColor(kPrintDim));

  // The two names under the Noise Reduction sliders are nudged apart so
  // that they do not run into each other.
  const qreal labelRow = kThresholdSlider.bottom() + 10.5;
  drawPrinted(p, kLabelType, QStringLiteral("Threshold"),
              QPointF(kThresholdSlider.center().x() - 2, labelRow),
              Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrint));
  drawPrinted(p, kLabelType, QStringLiteral("Attenuation"),
              QPointF(kAttenuationSlider.center().x() + 6, labelRow),
              Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrint));
  drawPrinted(p, kLabelType, QStringLiteral("Sensitivity"),
              QPointF(kSensitivitySlider.center().x() + 1, labelRow),
              Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrint));
}

// Printed under the Filters box: the response of the notch filters, a flat
// line with the rumble notch and the hum notches at their harmonics.
void drawNotchGraph(QPainter& p) {
  const QRectF frame(240.5, 186.5, 70, 44);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawRoundedRect(frame, 2, 2);
  p.setPen(QPen(QColor(255, 255, 255, 22), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame.translated(1, 1), 2, 2);
  // Faint grid.
  p.setPen(QPen(QColor(255, 255, 255, 16), 1));
  // The limit of right - 2 leaves out the line that would fall on the frame itself, so four are
  // drawn, from column 254.5 to 296.5.
  for (qreal x = frame.left() + 14; x < frame.right() - 2; x += 14)
    p.drawLine(QPointF(x, frame.top() + 2), QPointF(x, frame.bottom() - 2));
  const qreal flat = frame.top() + 9;
  QPainterPath curve;
  curve.moveTo(frame.left() + 3, flat);
  // (position, depth, half width) of each notch, left to right.
  const struct {
    qreal x, depth, half;
  } notches[] = {{9, 22, 3.0}, {22, 28, 2.4}, {36, 24, 2.4}, {50, 19, 2.4}, {63, 14, 2.4}};
  // The curve is one continuous line, so the notches must stay in order and not overlap: the first
  // covers 6 to 12, the next 19.6 to 24.4. Depth counts downwards from the flat line; the deepest
  // tip is at 223.5, inside the frame's bottom at 230.5.
  for (const auto& n : notches) {
    const qreal x = frame.left() + n.x;
    curve.lineTo(x - n.half, flat);
    // The control point sits at flat height almost above the tip, so the line stays nearly level
    // and then plunges. The second notch starts at 260.1, has its control point at 262.14 and its
    // tip at 262.5; the next call mirrors this.
    curve.quadTo(x - 0.15 * n.half, flat, x, flat + n.depth);
    curve.quadTo(x + 0.15 * n.half, flat, x + n.half, flat);
  }
  curve.lineTo(frame.right() - 3, flat);
  p.setPen(QPen(QColor(0, 0, 0, 120), 1.1));
  p.drawPath(curve.translated(0, 1));
  p.setPen(QPen(QColor(kPrintDim), 1.1));
  p.drawPath(curve);
  p.restore();
  drawPrinted(p, Type{Face::Sans, 6.5, 1.0, 1.0}, QStringLiteral("HUM  /  RUMBLE"),
              QPointF(frame.center().x() + 0.5, frame.bottom() + 9),
              Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrintDim));
}

void drawOutputBox(QPainter& p) {
  const QString minus = QStringLiteral("\u2212");
  const QRectF box(324, 80, 101, 179);
  // The box has fixed numbers while the sliders and meters come from the layout, so moving those
  // means changing this rect too. It is painted before the titles and slots that lie on it.
  drawRecess(p, box, 4, QColor(kWell));
  // The centre of the gap between the sliders. The + 1 turns the last column of the left slider
  // into its outer edge: with 370 and 390 the centre is (371 + 390) / 2 = 380.5.
  const qreal middle = (kOutputLeftSlider.right() + 1 + kOutputRightSlider.left()) / 2.0;
  drawPrinted(p, kBoxTitleType, QStringLiteral("Output"), QPointF(middle, 89.5),
              Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrint));
  drawPrinted(p, kUnitType, QStringLiteral("L"),
              QPointF(kLeftMeter.left() + kLeftMeter.width() / 2.0, 93.5),
              Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrintDim));
  drawPrinted(p, kUnitType, QStringLiteral("R"),
              QPointF(kRightMeter.left() + kRightMeter.width() / 2.0, 93.5),
              Qt::AlignHCenter | Qt::AlignVCenter, QColor(kPrintDim));

  drawRecess(p, grow(kLeftMeter, 1), 1, QColor(kSlot));
  drawRecess(p, grow(kRightMeter, 1), 1, QColor(kSlot));
  drawRecess(p, grow(kOutputLeftSlider, 1), 1.5, QColor(kSlot));
  drawRecess(p, grow(kOutputRightSlider, 1), 1.5, QColor(kSlot));

  // The scale between the two sliders, in dB; the green ticks flank the 0.
  // The figures are centred and their signs hang to their left, so that
  // figures of one size line up in the narrow room between the tracks.
  const QStringList figures{"18", "12", "6", "0", "6", "12", "18"};
  // Pairs with the figures by index, so both lists must keep the same length.
  const QStringList signs{"+", "", "", "", minus, minus, minus};
  const Type narrow{Face::Sans, 7.0, 0.82};
  const int n = int(figures.size());
  for (int i = 0; i < n; ++i) {
    // The rows are taken from the left slider but the scale serves both, so the two sliders have
    // to start at the same row.
    const int row = kOutputLeftSlider.top() + scaleRow(i, n, kShortTravel);
    const bool zero = i == 3;
    const QColor ink = zero ? QColor(kPrint) : QColor(kPrintDim);
    drawPrinted(p, narrow, figures[i], QPointF(middle, row + 0.5), Qt::AlignHCenter | Qt::AlignVCenter, ink);
    // The sign ends where its centred figure begins: a figure 8 wide around 380.5 starts at 376.5,
    // and the sign is right-aligned to that point.
    if (!signs[i].isEmpty())
      drawPrinted(p, narrow, signs[i], QPointF(middle - textWidth(narrow, figures[i]) / 2, row + 0.5),
                  Qt::AlignRight | Qt::AlignVCenter, ink);
    if (zero) {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QColor(kMarkGreen));
      p.drawLine(kOutputLeftSlider.right() + 2, row, kOutputLeftSlider.right() + 4, row);
      p.drawLine(kOutputRightSlider.left() - 4, row, kOutputRightSlider.left() - 2, row);
      p.restore();
    }
  }
  drawEngravedLine(p, QPointF(box.left() + 4, 216), QPointF(box.right() - 5, 216));
}

void drawKeyBed(QPainter& p) {
  drawRecess(p, QRectF(150, 264, 278, 55), 5, QColor(kWell));
  // Soft shadows that the keys throw onto the bed.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // Three translucent layers from large to small: where one lies the bed is darkened by about 13%,
  // under all three by about 35%, so the shadow fades outwards. Each layer is the key's shape
  // grown by d and shifted 1 right and 2 down; for d = 3 the edges move by -2, -1, +4 and +5.
  for (int step = 3; step >= 1; --step) {
    p.setBrush(QColor(0, 0, 0, 34));
    const qreal d = step;
    p.drawRoundedRect(QRectF(kPlayKey).adjusted(-d + 1, -d + 2, d + 1, d + 2), 3 + d, 3 + d);
    p.drawRoundedRect(QRectF(kInOutKey).adjusted(-d + 1, -d + 2, d + 1, d + 2), 3 + d, 3 + d);
    p.drawEllipse(QRectF(kApplyKey).adjusted(-d + 1, -d + 2, d + 1, d + 2));
    p.drawEllipse(QRectF(kCancelKey).adjusted(-d + 1, -d + 2, d + 1, d + 2));
  }
  p.restore();
}

}  // namespace

// Paints from the bottom up: the brushed metal fills the whole image, so everything else must come
// after it. Nothing here may ask panelPicture() for a button or key, because those are drawn over
// this picture and the calls would go round without end.
QImage drawBackground() {
  QImage image = blankPicture(kPanelSize, kMetalTop);
  brushMetal(image, image.rect(), QColor(kMetalTop), QColor(kMetalBottom), 0x51e11u, 3.2);
  QPainter p(&image);
  drawPlateEdges(p);
  // The last argument is worked out from the position, so the four screws differ: 32.5 at the top
  // left, 127 at the bottom left.
  for (const QPointF screw :
       {QPointF(7.5, 7.5), QPointF(430.5, 7.5), QPointF(7.5, 322.5), QPointF(430.5, 322.5)})
    drawScrew(p, screw, 3.2, 25 + screw.x() * 0.7 + screw.y() * 0.3);
  drawProductName(p);
  drawModuleArea(p);
  drawNotchGraph(p);
  drawOutputBox(p);
  drawKeyBed(p);
  drawMakersMark(p);
  // The painter has to let go of the image before it is handed to the caller.
  p.end();
  return image;
}

}  // namespace quellix::art
