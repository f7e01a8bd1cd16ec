// The panel's pictures: sizes and formats, lit states that look lit, the
// slider marks on the rows the thumbs stop at, a dark meter strip, printing
// on the panel, and the same pixels on every run.

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include "ui/artwork/artwork.h"
#include "ui/artwork/pictures.h"

namespace quellix {
namespace {

// Checks drawn pictures by measuring their pixels instead of comparing them with stored images, so
// the artwork can be redrawn as long as its measurable properties hold. Small helpers turn a
// picture into numbers: a count of lit pixels, a colour score for one row, or the centre rows of
// printed figures. The tests then compare these with limits or with rows that the slider thumbs
// reach. Picture ids and panel coordinates are literals here, so moving a control or its printing
// means changing them too.
struct Sized {
  int id;
  int width;
  int height;
};

// Each entry is id, width, height. The ids must also equal the whole set that pictureIds()
// returns, so a picture added to or dropped from the artwork needs the same change here.
const Sized kPictures[] = {
    {184, 438, 330}, {149, 121, 29}, {172, 121, 29}, {150, 73, 27},  {173, 73, 27},  {148, 71, 28},
    {174, 71, 28},   {175, 56, 18},  {180, 56, 18},  {179, 75, 17},  {176, 75, 17},  {177, 75, 19},
    {178, 75, 19},   {168, 45, 17},  {170, 45, 17},  {169, 41, 17},  {171, 41, 17},  {123, 49, 46},
    {125, 49, 46},   {119, 49, 47},  {121, 49, 47},  {126, 76, 38},  {113, 76, 38},  {115, 75, 37},
    {117, 75, 37},   {189, 16, 121}, {182, 16, 121}, {185, 16, 121}, {183, 16, 111}, {144, 16, 111},
    {187, 16, 13},   {190, 16, 13},  {186, 16, 13},  {188, 16, 13},  {130, 8, 110},
};

TEST(Artwork, EveryPictureHasItsExactSizeAndIsOpaqueRgb32) {
  std::set<int> expected;
  for (const Sized& s : kPictures) {
    SCOPED_TRACE(s.id);
    expected.insert(s.id);
    EXPECT_EQ(pictureSize(s.id), QSize(s.width, s.height));
    const QImage image = panelPicture(s.id);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(s.width, s.height));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
  }
  const QList<int> ids = pictureIds();
  // Comparing sets ignores the order of the ids and finds both an id missing from the list and one
  // that the table does not know.
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), expected);
}

TEST(Artwork, UnknownIdsHaveNoSizeAndNoPicture) {
  // 112, 131 and 191 lie directly beside the known ids 113, 130 and 190, so a lookup that only
  // checked a range or was off by one would show up.
  for (int id : {0, -1, 109, 112, 131, 191, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(pictureSize(id).isValid());
    EXPECT_TRUE(panelPicture(id).isNull());
  }
}

// Pixels of the lit legends and LEDs: warm yellow, or the LEDs' green and red.
int litPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limit on blue keeps white print out: (255, 255, 255) passes red and green but fails
      // blue, and it fails the two LED tests as well, while (255, 200, 60) counts as yellow.
      const bool yellow = c.red() > 200 && c.green() > 150 && c.blue() < 110;
      const bool green = c.green() > 200 && c.red() < 170 && c.blue() < 170;
      const bool red = c.red() > 200 && c.green() < 120 && c.blue() < 120;
      // The three tests are joined before the addition, so a pixel adds at most 1 even if it meets
      // more than one of them.
      count += yellow || green || red;
    }
  return count;
}

TEST(Artwork, TheLitPictureOfEachPairLooksLitAndTheOtherDoesNot) {
  // {unlit, lit}
  const std::pair<int, int> pairs[] = {{149, 172}, {150, 173}, {148, 174}, {175, 180},
                                       {179, 176}, {177, 178}, {168, 170}, {169, 171},
                                       {123, 125}, {121, 119}, {126, 113}, {115, 117}};
  for (const auto& [unlit, lit] : pairs) {
    SCOPED_TRACE(testing::Message() << unlit << " / " << lit);
    const QImage off = panelPicture(unlit);
    const QImage on = panelPicture(lit);
    ASSERT_EQ(off.size(), on.size());
    EXPECT_NE(off, on);
    // The limits leave a gap on purpose: up to 4 stray pixels are tolerated in the unlit picture,
    // and the lit one needs at least 21.
    EXPECT_LT(litPixels(off), 5);
    EXPECT_GT(litPixels(on), 20);
  }
}

// How strongly a row of a track shows a colour, averaged over the strip.
using Score = std::function<double(const QColor&)>;
double rowScore(const QImage& image, int y, const Score& score) {
  double sum = 0;
  // The outermost column on each side is left out. For a track 16 wide this sums columns 1 to 14,
  // which are the 14 values the division by width - 2 expects, so the picture must be wider than
  // 2.
  for (int x = 1; x < image.width() - 1; ++x) sum += score(image.pixelColor(x, y));
  return sum / (image.width() - 2);
}

// The colour's lead over the mean of the other two channels: pure blue (0, 0, 255) scores 255, and
// any grey or white scores 0. Dividing by 2.0 keeps the half that integer division would drop.
const Score kBlue = [](const QColor& c) { return c.blue() - (c.red() + c.green()) / 2.0; };
const Score kRed = [](const QColor& c) { return c.red() - (c.green() + c.blue()) / 2.0; };
const Score kGreen = [](const QColor& c) { return c.green() - (c.red() + c.blue()) / 2.0; };
// White has no channel that leads, so the weakest channel is taken: a saturated colour scores near
// 0, but a grey scores its own level, unlike with the three scores above.
const Score kWhite = [](const QColor& c) {
  return double(std::min({c.red(), c.green(), c.blue()}));
};

TEST(Artwork, EachTrackHasItsColouredMarkOnTheDefaultThumbsMiddleRow) {
  struct Mark {
    int id;
    int row;
    Score score;
  };
  // Threshold's default position 54 and the outputs' 49 put the thumb's
  // middle on rows 60 and 55; Attenuation and Sensitivity mark the top stop.
  const Mark marks[] = {
      {189, 60, kBlue}, {182, 6, kRed}, {185, 6, kWhite}, {183, 55, kGreen}, {144, 55, kGreen}};
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.id);
    const QImage track = panelPicture(m.id);
    int best = -1;
    double bestScore = -1e9;
    for (int y = 0; y < track.height(); ++y) {
      const double s = rowScore(track, y, m.score);
      // A strict comparison keeps the topmost of equal rows, so a mark several equally strong rows
      // high would be reported at its upper edge and not at its middle.
      if (s > bestScore) {
        bestScore = s;
        best = y;
      }
    }
    EXPECT_EQ(best, m.row);
    EXPECT_GT(bestScore, 100);
    // A plain stretch of groove shows none of it.
    EXPECT_LT(rowScore(track, m.row + 28, m.score), 60);
  }
}

TEST(Artwork, EachThumbShowsItsWindowColourOnItsMiddleRow) {
  const std::pair<int, Score> thumbs[] = {{187, kBlue}, {190, kRed}, {188, kGreen}};
  for (const auto& [id, score] : thumbs) {
    SCOPED_TRACE(id);
    // These thumbs are 13 rows high, so row 6 is the middle one, with six rows above and six
    // below.
    EXPECT_GT(rowScore(panelPicture(id), 6, score), 60);
  }
  // The Sensitivity thumb's window is black on the grey cap.
  const QImage black = panelPicture(186);
  EXPECT_LT(black.pixelColor(8, 6).lightness(), 60);
  EXPECT_GT(black.pixelColor(8, 1).lightness(), 120);
}

TEST(Artwork, TheMeterStripIsDarkSoThatLitSegmentsStandOut) {
  const QImage strip = panelPicture(130);
  int brightest = 0;
  for (int y = 0; y < strip.height(); ++y)
    for (int x = 0; x < strip.width(); ++x) {
      const QColor c = strip.pixelColor(x, y);
      // The largest single channel counts, not the lightness, so a saturated but dark-looking
      // colour could not slip through.
      brightest = std::max({brightest, c.red(), c.green(), c.blue()});
    }
  EXPECT_LT(brightest, 40);
}

TEST(Artwork, TheBackgroundCarriesItsPrintingAroundTheControls) {
  struct Area {
    const char* what;
    QRect rect;
  };
  const Area areas[] = {
      {"product name", QRect(150, 10, 140, 40)},
      {"Threshold figures", QRect(20, 115, 17, 118)},
      {"Attenuation figures", QRect(110, 115, 20, 118)},
      {"Sensitivity figures", QRect(201, 115, 24, 118)},
      {"Output figures", QRect(369, 105, 7, 110)},
      {"Threshold label", QRect(28, 238, 44, 12)},
      {"Attenuation label", QRect(76, 238, 50, 12)},
      {"Sensitivity label", QRect(162, 238, 50, 12)},
      {"Output title", QRect(355, 83, 36, 12)},
      {"maker's mark", QRect(14, 278, 132, 34)},
  };
  const QImage panel = panelPicture(184);
  for (const Area& a : areas) {
    SCOPED_TRACE(a.what);
    int darkest = 255;
    int lightest = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. The Threshold
    // figures' rectangle covers columns 20 to 36 and rows 115 to 232.
    for (int y = a.rect.top(); y <= a.rect.bottom(); ++y)
      for (int x = a.rect.left(); x <= a.rect.right(); ++x) {
        const int l = panel.pixelColor(x, y).lightness();
        darkest = std::min(darkest, l);
        lightest = std::max(lightest, l);
      }
    // Only contrast is asked for, so the printing may be light on dark or dark on light; a plain
    // stretch of panel has too little spread.
    EXPECT_GT(lightest - darkest, 80);
  }
}

// The middle rows of the runs of rows that hold light pixels in `column`.
std::vector<double> printedRowCentres(const QImage& panel, const QRect& column) {
  std::vector<double> centres;
  int first = -1;
  // The loop goes one row past the rectangle. No pixel is read there, so `printed` stays false and
  // a run that reaches the last row is still closed and recorded.
  for (int y = column.top(); y <= column.bottom() + 1; ++y) {
    bool printed = false;
    for (int x = column.left(); y <= column.bottom() && x <= column.right(); ++x)
      printed = printed || panel.pixelColor(x, y).lightness() > 85;
    if (printed && first < 0) first = y;
    if (!printed && first >= 0) {
      // y is the first row after the run: light rows 117 to 121 end at y = 122 and give (117 + 122
      // - 1) / 2 = 119. A run of even height gives a half.
      centres.push_back((first + y - 1) / 2.0);
      first = -1;
    }
  }
  return centres;
}

TEST(Artwork, ScaleFiguresSitOnTheRowsTheThumbsMiddleReaches) {
  struct Column {
    const char* what;
    QRect rect;
    std::vector<int> rows;  // the thumb's middle row at evenly spread positions
  };
  const Column columns[] = {
      {"Threshold", QRect(20, 114, 17, 120), {119, 137, 155, 173, 192, 210, 228}},
      {"Attenuation", QRect(110, 114, 20, 120), {119, 137, 155, 173, 192, 210, 228}},
      {"Sensitivity", QRect(201, 114, 24, 120), {119, 146, 173, 201, 228}},
      {"Output", QRect(369, 104, 7, 111), {110, 126, 143, 159, 176, 192, 209}},
  };
  const QImage panel = panelPicture(184);
  for (const Column& c : columns) {
    SCOPED_TRACE(c.what);
    const std::vector<double> centres = printedRowCentres(panel, c.rect);
    // Must stop the test on a mismatch, because the loop below indexes both lists. Two figures
    // that touch would merge into one run and fail here.
    ASSERT_EQ(centres.size(), c.rows.size());
    // The tolerance of one row absorbs rounding: seven positions from 119 to 228 are 109 / 6,
    // about 18.17 rows, apart.
    for (size_t i = 0; i < centres.size(); ++i) EXPECT_NEAR(centres[i], c.rows[i], 1.0) << i;
  }
}

// The Output scale reads +18 12 6 0 -6 -12 -18: each figure below 0 has a
// sign to its left that its twin above 0 has not.
TEST(Artwork, TheOutputFiguresBelowZeroCarryTheirSign) {
  const QImage panel = panelPicture(184);
  // Counts light pixels in a window of 3 rows by 6 columns that ends just left of the figures,
  // which start at column 369.
  const auto printedLeftOfFigures = [&](int row) {
    int printed = 0;
    for (int y = row - 1; y <= row + 1; ++y)
      for (int x = 363; x <= 368; ++x) printed += panel.pixelColor(x, y).lightness() > 70;
    return printed;
  };
  // Rows of the figures 12 and 6 above 0 with those of their twins below.
  for (const auto& [above, below] : {std::pair{126, 192}, std::pair{143, 176}}) {
    SCOPED_TRACE(below);
    EXPECT_GT(printedLeftOfFigures(below), printedLeftOfFigures(above));
  }
}

TEST(Artwork, OvalKeysShowThePanelOutsideTheirOval) {
  const QImage panel = panelPicture(184);
  const std::pair<int, QPoint> keys[] = {{126, QPoint(239, 275)},
                                         {113, QPoint(239, 275)},
                                         {115, QPoint(155, 275)},
                                         {117, QPoint(155, 275)}};
  for (const auto& [id, place] : keys) {
    SCOPED_TRACE(id);
    const QImage key = panelPicture(id);
    const int right = key.width() - 1;
    const int bottom = key.height() - 1;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
      EXPECT_EQ(key.pixel(corner), panel.pixel(place + corner));
  }
}

TEST(Artwork, TheIconIsSquareWithATransparentSurround) {
  for (int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const QImage icon = programIcon(size);
    ASSERT_EQ(icon.size(), QSize(size, size));
    EXPECT_TRUE(icon.hasAlphaChannel());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
  }
  EXPECT_TRUE(programIcon(0).isNull());
}

TEST(Artwork, DrawingAgainGivesTheSamePixels) {
  EXPECT_EQ(art::drawBackground(), art::drawBackground());
  EXPECT_EQ(programIcon(48), programIcon(48));
}

}  // namespace
}  // namespace quellix
