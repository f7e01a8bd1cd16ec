// The spectrum window: its pictures, drawn on a QImage at a high scale
// factor, against what the data says (a 1 kHz tone peaks at 1 kHz, a removed
// 50 Hz hum shows as a difference at 50, 100 and 150 Hz, the adaptive noise
// estimate lies on the noise, a repaired click is marked at its time), and the window itself from the Options menu while a
// file plays on the virtual devices, its place kept in the preferences.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <random>

#include "audio/commands.h"
#include "engine/pcm.h"
#include "tests/ui/window_rig.h"
#include "ui/frequency_view/frequency_painter.h"

namespace quellix::test {
namespace {

constexpr int kRate = 44100;
constexpr double kScale = 2.0;  // a high-resolution screen

// 16-bit stereo bytes of `frames` frames of `value(n)`.
template <typename Value>
Bytes stereo(size_t frames, Value value) {
  Bytes b;
  for (size_t n = 0; n < frames; ++n) {
    const auto s = static_cast<int16_t>(std::lround(std::clamp(value(n), -1.0, 0.99996) * 32768.0));
    for (int c = 0; c < 2; ++c) putLe16(b, static_cast<uint16_t>(s));
  }
  return b;
}

double sine(size_t n, double frequency, double amplitude) {
  return amplitude * std::sin(2.0 * std::acos(-1.0) * frequency * static_cast<double>(n) / kRate);
}

// The stream through `processor` in 1024-byte buffers, tapped before and
// after as the transport does, with the model updated as the window's timer would.
void play(Processor& processor, SpectrumTap& tap, SpectrumModel& model, Bytes data) {
  constexpr int32_t kBuffer = 1024;
  for (size_t at = 0; at + kBuffer <= data.size(); at += kBuffer) {
    uint8_t* block = data.data() + at;
    tapBlock(tap, TapSide::Input, block, kBuffer, intSamples(16), 2, kRate);
    processor.Process(block, kBuffer, block);
    tapBlock(tap, TapSide::Output, block, kBuffer, intSamples(16), 2, kRate);
    tap.streamFrame.store(processor.streamFrames);
    if (at % (16 * kBuffer) == 0) updateSpectrum(model, tap, processor);
  }
  updateSpectrum(model, tap, processor);
}

struct Scene {
  std::unique_ptr<Processor> processor = std::make_unique<Processor>();
  std::unique_ptr<SpectrumTap> tap = std::make_unique<SpectrumTap>();
  SpectrumModel model;
  Scene() {
    const WaveFormat f = makePcmFormat(kRate, 2, 16);
    processor->SetFormat(&f);
    processor->Reset();
    tap->enabled = 1;
    initSpectrumModel(model);
  }
  QImage draw() const {
    QImage image(QSize(800, 450) * kScale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(kScale);
    QPainter p(&image);
    paintSpectrum(p, QRectF(0, 0, 800, 450), model.picture);
    return image;
  }
};

int peakBin(const std::vector<float>& db) {
  return static_cast<int>(std::max_element(db.begin() + 1, db.end()) - db.begin());
}

// Image rows (in device pixels) of column `x` (logical) with colour `rgb`.
int pixelsOf(const QImage& image, double x, QRgb rgb, int from = 0, int to = -1) {
  const int column = static_cast<int>(std::lround(x * kScale));
  if (to < 0) to = image.height();
  int n = 0;
  for (int dx = -2; dx <= 2; ++dx) {
    for (int y = from; y < to; ++y) {
      const QRgb p = image.pixel(column + dx, y);
      n += std::abs(qRed(p) - qRed(rgb)) < 40 && std::abs(qGreen(p) - qGreen(rgb)) < 40 &&
           std::abs(qBlue(p) - qBlue(rgb)) < 40;
    }
  }
  return n;
}

TEST(SpectrumPicture, AKiloHertzTonePeaksAtOneKiloHertz) {
  Scene s;
  play(*s.processor, *s.tap, s.model, stereo(kRate / 2, [](size_t n) { return sine(n, 1000.0, 0.3); }));
  const SpectrumPicture& pic = s.model.picture;
  ASSERT_EQ(pic.sampleRate, kRate);
  EXPECT_NEAR(binFrequency(peakBin(pic.outputDb), kRate), 1000.0, kRate / double(kSpectrumFftSize));
  EXPECT_NEAR(pic.outputDb[static_cast<size_t>(peakBin(pic.outputDb))], -10.5, 0.5);  // 0.3 of full scale
  EXPECT_TRUE(pic.humHarmonics.empty());

  const QImage image = s.draw();
  const SpectrumLayout l = spectrumLayout(QRectF(0, 0, 800, 450));
  // The output's curve is highest over 1 kHz: its topmost pixel is there.
  int topmost = image.height();
  double xOfTop = 0;
  for (int x = static_cast<int>(l.plot.left() * kScale); x < static_cast<int>(l.plot.right() * kScale); ++x) {
    for (int y = 0; y < topmost; ++y) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qBlue(p) - qBlue(kOutputColour)) < 30 && std::abs(qRed(p) - qRed(kOutputColour)) < 30 &&
          std::abs(qGreen(p) - qGreen(kOutputColour)) < 30) {
        topmost = y;
        xOfTop = x / kScale;
      }
    }
  }
  EXPECT_NEAR(xOfTop, spectrumX(l, 1000.0, kRate), 4.0);
}

TEST(SpectrumPicture, ARemovedHumShowsAsADifferenceAtItsHarmonics) {
  Scene s;
  s.processor->SetFiltersOn(1);
  s.processor->SetHum50On(1);
  play(*s.processor, *s.tap, s.model, stereo(2 * kRate, [](size_t n) {
         return sine(n, 50.0, 0.1) + sine(n, 100.0, 0.05) + sine(n, 150.0, 0.03) + sine(n, 1000.0, 0.1);
       }));
  const SpectrumPicture& pic = s.model.picture;
  ASSERT_EQ(pic.humHarmonics, (std::vector<double>{50.0, 100.0, 150.0}));
  const auto at = [&](const std::vector<float>& db, double f) {
    return db[static_cast<size_t>(std::lround(f * kSpectrumFftSize / kRate))];
  };
  for (double f : {50.0, 100.0, 150.0}) EXPECT_GT(at(pic.inputDb, f) - at(pic.outputDb, f), 10.0) << f;
  EXPECT_LT(std::fabs(at(pic.inputDb, 1000.0) - at(pic.outputDb, 1000.0)), 1.0);

  const QImage image = s.draw();
  QDir().mkpath(QUELLIX_ARTIFACT_DIR);
  image.save(QUELLIX_ARTIFACT_DIR "/spectrum.png");  // kept for a look
  const SpectrumLayout l = spectrumLayout(QRectF(0, 0, 800, 450));
  const int plotTop = static_cast<int>(l.plot.top() * kScale);
  const int plotBottom = static_cast<int>(l.plot.bottom() * kScale);
  for (double f : {50.0, 100.0, 150.0}) {
    EXPECT_GT(pixelsOf(image, spectrumX(l, f, kRate), kHumColour, plotTop, plotBottom), 20) << f;
  }
  // Shaded where it was removed, not over the tone that stays.
  const QImage removedOnly = [&] {
    SpectrumPicture noMarks = pic;
    noMarks.humHarmonics.clear();
    QImage i(QSize(800, 450) * kScale, QImage::Format_ARGB32);
    i.setDevicePixelRatio(kScale);
    QPainter p(&i);
    paintSpectrum(p, QRectF(0, 0, 800, 450), noMarks);
    return i;
  }();
  const auto shaded = [&](double f) {
    const int x = static_cast<int>(std::lround(spectrumX(l, f, kRate) * kScale));
    const int yIn = static_cast<int>(spectrumY(l, at(pic.inputDb, f)) * kScale);
    const int yOut = static_cast<int>(spectrumY(l, at(pic.outputDb, f)) * kScale);
    const QRgb p = removedOnly.pixel(x, (yIn + yOut) / 2);
    return qRed(p) > qBlue(p) + 20;  // the reddish shade over the dark background
  };
  EXPECT_TRUE(shaded(50.0));
  EXPECT_TRUE(shaded(100.0));
}

TEST(SpectrumPicture, TheAdaptiveNoiseEstimateLiesOnTheNoiseOfTheInput) {
  Scene s;
  s.processor->SetNoiseReductionOn(1);
  s.processor->noiseReductionMethod = kMethodAdaptive;
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 0.01);  // -40 dBFS of white noise
  play(*s.processor, *s.tap, s.model, stereo(3 * kRate, [&](size_t n) { return sine(n, 1000.0, 0.2) + noise(random); }));
  const SpectrumPicture& pic = s.model.picture;
  ASSERT_FALSE(pic.noiseDb.empty());
  // The input's median level between 4 and 8 kHz, where there is only noise.
  std::vector<float> band;
  for (int k = 0; k < kSpectrumBinCount; ++k) {
    const double f = binFrequency(k, kRate);
    if (f > 4000.0 && f < 8000.0) band.push_back(pic.inputDb[static_cast<size_t>(k)]);
  }
  std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
  for (const auto& [f, db] : pic.noiseDb) {
    if (f > 4000.0 && f < 8000.0) {
      EXPECT_NEAR(db, band[band.size() / 2], 4.0) << f;
    }
  }
  const QImage image = s.draw();
  const SpectrumLayout l = spectrumLayout(QRectF(0, 0, 800, 450));
  EXPECT_GT(pixelsOf(image, spectrumX(l, 5000.0, kRate), kNoiseColour,
                     static_cast<int>(l.plot.top() * kScale), static_cast<int>(l.plot.bottom() * kScale)), 0);

  // With the classic method there is no estimate to draw.
  s.processor->noiseReductionMethod = kMethodClassic;
  updateSpectrum(s.model, *s.tap, *s.processor);
  EXPECT_TRUE(s.model.picture.noiseDb.empty());
}

TEST(SpectrumPicture, ARepairedClickIsMarkedAtItsTime) {
  Scene s;
  s.processor->SetPopOn(1);
  const size_t click = kRate / 2;
  const size_t frames = 2 * kRate;
  play(*s.processor, *s.tap, s.model, stereo(frames, [&](size_t n) {
         return sine(n, 440.0, 0.05) + (n == click ? 0.7 : n == click + 1 ? -0.5 : 0.0);
       }));
  const SpectrumPicture& pic = s.model.picture;
  ASSERT_EQ(pic.clickAges.size(), 1u);
  // Heard now: the last frame played, less the chain's delay.
  const double expected = static_cast<double>(frames - click - kPopLatency) / kRate;
  EXPECT_NEAR(pic.clickAges[0], expected, 0.01);

  const QImage image = s.draw();
  const SpectrumLayout l = spectrumLayout(QRectF(0, 0, 800, 450));
  const int top = static_cast<int>(l.strip.top() * kScale);
  const int bottom = static_cast<int>(l.strip.bottom() * kScale);
  EXPECT_GT(pixelsOf(image, stripX(l, pic.clickAges[0]), kClickColour, top, bottom), 20);
  EXPECT_EQ(pixelsOf(image, stripX(l, pic.clickAges[0] + 1.0), kClickColour, top, bottom), 0);
}

SpectrumWindow* spectrumWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* s = dynamic_cast<SpectrumWindow*>(w)) return s;
  }
  return nullptr;
}

TEST(SpectrumWindowTest, ShowsWhatPlaysBesideThePanelAndKeepsItsPlace) {
  std::string shownPlace;
  uint32_t shown = 0;
  QRect place;
  {
    WindowRig rig;
    ASSERT_TRUE(rig.start());
    QAction* item = rig.window().menuAction(CMD_SPECTRUM);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    SpectrumWindow* spectrum = spectrumWindow();
    ASSERT_NE(spectrum, nullptr);
    rig.app->parseCommandLine(rig.writeWave("tone.wav", stereo(3 * kRate, [](size_t n) { return sine(n, 1000.0, 0.3); })));
    rig.window().sendCommand(CMD_PLAY_LOOPED);
    rig.window().sendCommand(CMD_PLAY);
    ASSERT_TRUE(rig.waitFor([&] { return spectrum->picture().sampleRate == kRate; }));
    EXPECT_TRUE(spectrum->isVisible());
    EXPECT_EQ(spectrum->windowTitle(), "Spectrum");
    EXPECT_FALSE(spectrum->frameGeometry().intersects(rig.window().frameGeometry()));
    EXPECT_NEAR(binFrequency(peakBin(spectrum->picture().outputDb), kRate), 1000.0, 11.0);

    // Unchecked, it hides and the tap stops copying.
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(spectrum->isVisible());
    item->trigger();
    spectrum->setGeometry(spectrum->geometry().translated(5, 7));
    place = spectrum->geometry();
    rig.window().sendCommand(CMD_STOP);
    rig.prompts.answers.push_back(Answer::No);  // the save question
    rig.window().sendCommand(CMD_EXIT);
    std::unique_ptr<Preferences> p = openPreferencesFile(rig.preferencesPath);
    ASSERT_TRUE(p->readNumber("SpectrumShown", &shown));
    ASSERT_TRUE(p->readText("SpectrumPlace", 64, &shownPlace));
  }
  EXPECT_EQ(shown, 1u);
  RigOptions o;
  o.writePreferences = true;
  o.numberPreferences = {{"SpectrumShown", shown}};
  o.textPreferences = {{"SpectrumPlace", shownPlace}};
  WindowRig again(o);
  ASSERT_TRUE(again.start());
  SpectrumWindow* spectrum = spectrumWindow();
  ASSERT_NE(spectrum, nullptr);
  EXPECT_TRUE(spectrum->isVisible());
  EXPECT_EQ(spectrum->geometry(), place);
  EXPECT_TRUE(again.window().menuAction(CMD_SPECTRUM)->isChecked());
}

}  // namespace
}  // namespace quellix::test
