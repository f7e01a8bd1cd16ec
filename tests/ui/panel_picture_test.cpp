// The panel as drawn: 438 x 330 with every control's picture at its place.
// The picture is kept as an artefact of the test run.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "tests/ui/window_rig.h"
#include "ui/artwork/artwork.h"

namespace quellix::test {
namespace {

// Whether `shot` shows `picture` at (x, y).
bool showsAt(const QImage& shot, const QImage& picture, int x, int y) {
  const QImage part = shot.copy(x, y, picture.width(), picture.height()).convertToFormat(QImage::Format_RGB32);
  return part == picture.convertToFormat(QImage::Format_RGB32);
}

TEST(PanelPictureTest, EveryControlIsDrawnAtItsPlace) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  // Noise Reduction on, to see a lit button.
  rig.click(rig.buttonCentre(kNoiseReductionButton));
  const QImage shot = rig.window().panelWidget()->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(438, 330));
  QDir().mkpath(QUELLIX_ARTIFACT_DIR);
  shot.save(QString(QUELLIX_ARTIFACT_DIR) + "/panel.png");

  for (int i = 0; i < kButtonCount; ++i) {
    const ButtonLayout& l = kButtonLayout[i];
    const int id = i == kNoiseReductionButton ? l.on : i == kInOutButton ? l.on : l.off;
    EXPECT_TRUE(showsAt(shot, panelPicture(id), l.x, l.y)) << "button " << i;
  }
  for (int i = 0; i < kSliderCount; ++i) {
    const SliderLayout& l = kSliderLayout[i];
    QImage expected = panelPicture(l.track).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&expected);
    painter.drawImage(0, l.initialPosition, panelPicture(l.thumb));
    painter.end();
    EXPECT_TRUE(showsAt(shot, expected, l.x, l.y)) << "slider " << i;
  }
  EXPECT_TRUE(showsAt(shot, panelPicture(130), kLeftMeterLayout.x, kLeftMeterLayout.y));
  EXPECT_TRUE(showsAt(shot, panelPicture(130), kRightMeterLayout.x, kRightMeterLayout.y));
  // The background everywhere else, e.g. its top rows and the bottom left corner.
  const QImage background = panelPicture(184);
  EXPECT_TRUE(showsAt(shot, background.copy(0, 0, 438, 60), 0, 0));
  EXPECT_TRUE(showsAt(shot, background.copy(0, 280, 150, 50), 0, 280));
}

}  // namespace
}  // namespace quellix::test
