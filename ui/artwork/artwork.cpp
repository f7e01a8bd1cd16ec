/*
 * Turns a bitmap id into a picture by way of one table: a row gives the kind, the place and the
 * details, and a switch on the kind picks the painter. Buttons and keys are painted over the
 * finished background, so asking for one of them first fetches picture 184 through the same public
 * function, which draws and stores it if needed. Sizes are answered from the table without
 * drawing. The image store is a function-local static changed without a lock, so calls must stay
 * on one thread.
 */
#include "ui/artwork/artwork.h"

#include <algorithm>
#include <map>
#include <vector>

#include <QString>

#include "ui/artwork/paint_kit.h"
#include "ui/artwork/panel_layout.h"
#include "ui/artwork/pictures.h"

namespace quellix {
namespace {

enum class Kind {
  Background,
  ModuleButton,
  SmallButton,
  PlayKey,
  InOutKey,
  OvalKey,
  Track,
  Thumb,
  Meter
};

// One bitmap: what it is, its size and what is particular to it.
struct Picture {
  // Must be unique: the search returns the first match, and the image store is keyed by it.
  int id;
  Kind kind;
  QRect place;  // where it sits on the panel (size only for tracks, thumbs, meter)
  const char* label;
  bool lit;
  QRgb hue;         // LED, mark or thumb window colour
  int steps = 0;    // tracks: ticks of the printed scale
  int markRow = 0;  // tracks: row of the coloured mark
};

// The Filters buttons stand in a column with their LEDs lined up on this
// panel column; Reset and Lock have theirs near their left edge.
constexpr qreal kFilterLedColumn = 246.5;
constexpr qreal kSmallLedX = 8.5;

// Built on the first call and unchanged after that, so pointers into it stay valid.
const std::vector<Picture>& pictures() {
  using namespace art;
  static const std::vector<Picture> table = [] {
    // The thumb's middle row at the default positions: Threshold 54, outputs 49.
    const int longMiddle = kThumbMiddle + 54;
    const int shortMiddle = kThumbMiddle + 49;
    // drawTrack gets the height but no width, and drawThumb neither, so the 16 columns and
    // kThumbHeight here have to match what those painters produce.
    const QRect longTrack(0, 0, 16, 121);
    const QRect shortTrack(0, 0, 16, 111);
    const QRect thumb(0, 0, 16, kThumbHeight);
    // The off and on states of a button are two rows with the same place. The id does not tell
    // which is which: Rumble is 175 off and 180 on, but 50 Hz Hum is 179 off and 176 on.
    std::vector<Picture> t = {
        {184, Kind::Background, QRect(QPoint(0, 0), kPanelSize), "", false, 0},
        {149, Kind::ModuleButton, kNoiseReductionButton, "Noise Reduction", false, kLedGreen},
        {172, Kind::ModuleButton, kNoiseReductionButton, "Noise Reduction", true, kLedGreen},
        {150, Kind::ModuleButton, kPopButton, "Pop", false, kLedGreen},
        {173, Kind::ModuleButton, kPopButton, "Pop", true, kLedGreen},
        {148, Kind::ModuleButton, kFiltersButton, "Filters", false, kLedGreen},
        {174, Kind::ModuleButton, kFiltersButton, "Filters", true, kLedGreen},
        {175, Kind::SmallButton, kRumbleButton, "Rumble", false, kLedGreen},
        {180, Kind::SmallButton, kRumbleButton, "Rumble", true, kLedGreen},
        {179, Kind::SmallButton, kHum50Button, "50 Hz Hum", false, kLedGreen},
        {176, Kind::SmallButton, kHum50Button, "50 Hz Hum", true, kLedGreen},
        {177, Kind::SmallButton, kHum60Button, "60 Hz Hum", false, kLedGreen},
        {178, Kind::SmallButton, kHum60Button, "60 Hz Hum", true, kLedGreen},
        {168, Kind::SmallButton, kResetButton, "Reset", false, kLedGrey},
        {170, Kind::SmallButton, kResetButton, "Reset", true, kLedRed},
        {169, Kind::SmallButton, kLockButton, "Lock", false, kLedGrey},
        {171, Kind::SmallButton, kLockButton, "Lock", true, kLedRed},
        {123, Kind::PlayKey, kPlayKey, "Play", false, kLedGreen},
        {125, Kind::PlayKey, kPlayKey, "Play", true, kLedGreen},
        {119, Kind::InOutKey, kInOutKey, "In", true, kLedGreen},
        {121, Kind::InOutKey, kInOutKey, "Out", false, kLedGreen},
        {126, Kind::OvalKey, kApplyKey, "Apply", false, 0},
        {113, Kind::OvalKey, kApplyKey, "Apply", true, 0},
        {115, Kind::OvalKey, kCancelKey, "Cancel", false, 0},
        {117, Kind::OvalKey, kCancelKey, "Cancel", true, 0},
        {189, Kind::Track, longTrack, "", false, kMarkBlue, 7, longMiddle},
        {182, Kind::Track, longTrack, "", false, kMarkRed, 7, kThumbMiddle},
        {185, Kind::Track, longTrack, "", false, kMarkWhite, 5, kThumbMiddle},
        {183, Kind::Track, shortTrack, "", false, kMarkGreen, 7, shortMiddle},
        {144, Kind::Track, shortTrack, "", false, kMarkGreen, 7, shortMiddle},
        {187, Kind::Thumb, thumb, "", false, qRgb(40, 130, 255)},
        {190, Kind::Thumb, thumb, "", false, qRgb(235, 45, 35)},
        {186, Kind::Thumb, thumb, "", false, qRgb(0, 0, 0)},
        {188, Kind::Thumb, thumb, "", false, qRgb(40, 210, 70)},
        {130, Kind::Meter, QRect(QPoint(0, 0), kLeftMeter.size()), "", false, 0},
    };
    // The rows are grouped by control; sorting them by id is what makes the binary search in
    // find() and the order of pictureIds() right.
    std::sort(t.begin(), t.end(), [](const Picture& a, const Picture& b) { return a.id < b.id; });
    return t;
  }();
  return table;
}

const Picture* find(int id) {
  const auto& table = pictures();
  const auto it = std::lower_bound(table.begin(), table.end(), id,
                                   [](const Picture& p, int value) { return p.id < value; });
  // The search stops at the first id not below the wanted one, so 120 lands on 121 and has to be
  // rejected. An id above 190 lands on the end, which must be tested before it is read.
  return it != table.end() && it->id == id ? &*it : nullptr;
}

QImage draw(const Picture& pic) {
  const QString label = QString::fromLatin1(pic.label);
  switch (pic.kind) {
    case Kind::Background:
      return art::drawBackground();
    case Kind::ModuleButton:
      return art::drawModuleButton(panelPicture(184), pic.place, label, pic.lit);
    case Kind::SmallButton: {
      // A button that spans the filter column gets its LED there. The subtraction turns the panel
      // column into button coordinates: a left edge at 236 would give 10.5.
      const bool inFilters =
          pic.place.left() < kFilterLedColumn && pic.place.right() > kFilterLedColumn;
      const qreal ledX = inFilters ? kFilterLedColumn - pic.place.left() : kSmallLedX;
      return art::drawSmallButton(panelPicture(184), pic.place, label, QColor(pic.hue), ledX,
                                  pic.lit);
    }
    case Kind::PlayKey:
      return art::drawPlayKey(panelPicture(184), pic.place, pic.lit);
    case Kind::InOutKey:
      return art::drawInOutKey(panelPicture(184), pic.place, pic.lit);
    case Kind::OvalKey:
      return art::drawOvalKey(panelPicture(184), pic.place, label, pic.lit);
    case Kind::Track:
      return art::drawTrack(pic.place.height(), pic.steps, QColor(pic.hue), pic.markRow);
    case Kind::Thumb:
      return art::drawThumb(QColor(pic.hue));
    case Kind::Meter:
      return art::drawMeterStrip(pic.place.size());
  }
  return {};
}

}  // namespace

QSize pictureSize(int id) {
  const Picture* pic = find(id);
  return pic ? pic->place.size() : QSize();
}

QImage panelPicture(int id) {
  static std::map<int, QImage> cache;
  const auto cached = cache.find(id);
  if (cached != cache.end()) return cached->second;
  const Picture* pic = find(id);
  if (!pic) return {};
  QImage image = draw(*pic).convertToFormat(QImage::Format_RGB32);
  // Stored after drawing, when draw() may itself have added picture 184 to the map. QImage shares
  // its pixels until one side writes, so a caller that paints on its copy leaves the stored one
  // alone.
  cache.emplace(id, image);
  return image;
}

QList<int> pictureIds() {
  QList<int> ids;
  for (const Picture& pic : pictures()) ids.append(pic.id);
  return ids;
}

// Drawn afresh on each call; the store is keyed by bitmap id and has no place for sizes.
QImage programIcon(int size) {
  if (size < 1) return {};
  return art::drawIcon(size);
}

}  // namespace quellix
