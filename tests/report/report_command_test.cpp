// quellix-render --report on a file with known hum, clicks and noise: the
// report states them (click count and times, hum levels within 1 dB,
// loudness within 0.1 LU of ffmpeg's ebur128 filter), the HTML is well
// formed and its pictures decode, and the PNG is a picture.

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/wave_format.h"
#include "tests/audio/file_test_support.h"
#include "tests/audio/peer_tools.h"

namespace quellix {
namespace {

// Builds a stereo recording from known parts, runs the render program on it once per report kind
// and checks each report against those parts. kClickTimes and kHum feed both the signal and the
// JSON expectations, so a change to either table moves both together. The fixture renders afresh
// for each of its tests, in a temporary folder of its own, and keeps what the program printed.
// Loudness is compared with ffmpeg's own measurement when that tool is available.
constexpr int kRate = 44100;
constexpr double kSeconds = 8.0;
// The HTML test looks for the literal "10 repaired", so adding or removing a time here means
// changing that text too. Times must stay below kSeconds, as they index the sample array.
constexpr double kClickTimes[] = {0.71, 1.43, 2.02, 2.97, 3.5, 4.26, 5.11, 5.83, 6.6, 7.3};
// A sine whose peak amplitude is given in dB relative to 1.0: -40 gives 0.01.
struct Hum {
  double frequency;
  double dbfs;
};
constexpr Hum kHum[] = {{50, -40}, {100, -46}, {150, -52}};

// A quiet tone with mains hum, faint noise and sharp clicks in both channels.
test::Bytes knownStereo() {
  const auto frames = static_cast<int64_t>(kRate * kSeconds);
  std::vector<double> x(static_cast<size_t>(frames));
  const double pi = std::acos(-1.0);
  // A fixed seed, so repeated runs get the same noise.
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, std::pow(10.0, -75.0 / 20.0));
  for (int64_t n = 0; n < frames; ++n) {
    double v = 0.05 * std::sin(2 * pi * 440.0 * n / kRate) + noise(random);
    for (const Hum& h : kHum) v += std::pow(10.0, h.dbfs / 20.0) * std::sin(2 * pi * h.frequency * n / kRate);
    x[static_cast<size_t>(n)] = v;
  }
  for (double t : kClickTimes) {
    // Seconds to sample index: 3.5 s is sample 154350.
    const auto at = static_cast<size_t>(t * kRate);
    // Two neighbouring samples jump in opposite directions, far above the 0.05 tone.
    x[at] += 0.6;
    x[at + 1] -= 0.4;
  }
  test::Bytes data;
  for (double v : x) {
    // The upper limit is one step below 1.0, because 1.0 would scale to 32768, which does not fit
    // in 16 bits; -1.0 scales to -32768, which does.
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 32767.0 / 32768.0) * 32768.0));
    // The same sample goes to left and right, so each click sits in both channels and must still
    // be counted once.
    test::putLe16(data, static_cast<uint16_t>(s));
    test::putLe16(data, static_cast<uint16_t>(s));
  }
  return test::pcmWave(makePcmFormat(kRate, 2, 16), data);
}

// Drops the exit status; callers judge a run by its text alone.
std::string run(const std::string& command) {
  std::string out;
  test::runJoined(command, &out);
  return out;
}

std::string slurp(const std::string& path) {
  const test::Bytes b = test::readFile(path);
  return std::string(b.begin(), b.end());
}

// ffmpeg's integrated loudness of a file, or NaN without ffmpeg.
double ffmpegLoudness(const std::string& path) {
  // Without ffmpeg the output holds no summary, the search below fails and the result is NaN.
  const std::string out = run("ffmpeg -nostats -hide_banner -i '" + path + "' -af ebur128 -f null -");
  std::smatch m;
  // Requires the heading on the line before the value, so the running "I:" readings logged during
  // the measurement do not match.
  const std::regex summary(R"(Integrated loudness:\s*\n\s*I:\s*(-?[0-9.]+) LUFS)");
  return std::regex_search(out, m, summary) ? std::stod(m[1]) : std::nan("");
}

class ReportCommand : public testing::Test {
 protected:
  // Three renders write the same clean.wav. The first finds no such file; the later two need
  // --overwrite because it exists by then.
  void SetUp() override {
    test::writeFile(dir.file("take.wav"), knownStereo());
    const std::string render = std::string(QUELLIX_RENDER_PATH) + " -q --pop --filters --hum50 -o '" +
                               dir.file("clean.wav") + "' '" + dir.file("take.wav") + "' --report ";
    said = run(render + "'" + dir.file("r.json") + "'");
    said += run(render + "'" + dir.file("r.html") + "' --overwrite");
    said += run(render + "'" + dir.file("r.png") + "' --overwrite");
  }
  test::TempDir dir;
  std::string said;
};

TEST_F(ReportCommand, TheJsonStatesTheClicksTheHumAndTheLoudness) {
  // With -q all three runs must print nothing, so a warning or error from one of them shows up
  // here.
  EXPECT_EQ(said, "");
  const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(slurp(dir.file("r.json")))).object();
  ASSERT_FALSE(r.isEmpty()) << slurp(dir.file("r.json"));
  EXPECT_EQ(r["input"].toString().toStdString(), dir.file("take.wav"));
  EXPECT_EQ(r["output"].toString().toStdString(), dir.file("clean.wav"));

  const QJsonObject clicks = r["clicks"].toObject();
  EXPECT_EQ(clicks["count"].toInt(), static_cast<int>(std::size(kClickTimes)));
  const QJsonArray times = clicks["times_s"].toArray();
  ASSERT_EQ(times.size(), static_cast<qsizetype>(std::size(kClickTimes)));
  // 5 ms is about 220 samples at this rate.
  for (size_t i = 0; i < std::size(kClickTimes); ++i) EXPECT_NEAR(times[i].toDouble(), kClickTimes[i], 0.005) << i;

  const QJsonObject hum = r["hum"].toObject();
  for (const Hum& h : kHum) {
    const QJsonObject line = hum[QString::number(h.frequency)].toObject();
    EXPECT_NEAR(line["before_dbfs"].toDouble(), h.dbfs, 1.0) << h.frequency;
    // The 50 Hz line, put in at -40, must end below -50.
    EXPECT_LT(line["after_dbfs"].toDouble(), h.dbfs - 10.0) << h.frequency;  // the notches took it
  }
  // One entry per multiple of 50 Hz, 1000 / 50 = 20, including those where the signal has no hum.
  EXPECT_EQ(hum.size(), 20);  // 50 Hz to 1 kHz

  for (const char* stream : {"source", "result"}) {
    const QJsonObject s = r[stream].toObject();
    for (const char* key : {"peak_dbfs", "rms_dbfs", "loudness_lufs", "noise_floor_dbfs"}) {
      // A missing or null value is not a double, so this also catches a measurement left out.
      EXPECT_TRUE(s[key].isDouble()) << stream << " " << key;
    }
  }
  const double source = ffmpegLoudness(dir.file("take.wav"));
  const double result = ffmpegLoudness(dir.file("clean.wav"));
  // Skips from this point on; the checks above have already run without ffmpeg.
  if (std::isnan(source)) GTEST_SKIP() << "ffmpeg is not installed";
  EXPECT_NEAR(r["source"].toObject()["loudness_lufs"].toDouble(), source, 0.1);
  EXPECT_NEAR(r["result"].toObject()["loudness_lufs"].toDouble(), result, 0.1);
}

TEST_F(ReportCommand, TheHtmlIsWellFormedAndItsPicturesDecode) {
  const std::string html = slurp(dir.file("r.html"));
  // An XML reader is stricter than a browser: an unclosed tag is an error.
  QXmlStreamReader xml(QByteArray::fromStdString(html));
  int pictures = 0;
  // atEnd also becomes true on a parse error, so the loop ends either way and hasError has to be
  // asked afterwards.
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("img")) {
      const QString src = xml.attributes().value("src").toString();
      ASSERT_TRUE(src.startsWith("data:image/png;base64,"));
      QImage picture;
      // 22 is the length of the prefix checked above; the base64 data follows it.
      EXPECT_TRUE(picture.loadFromData(QByteArray::fromBase64(src.mid(22).toLatin1()), "PNG"));
      EXPECT_GT(picture.width(), 400);
      ++pictures;
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
  EXPECT_EQ(pictures, 3);
  EXPECT_NE(html.find("10 repaired"), std::string::npos);
}

TEST_F(ReportCommand, ThePngIsThePictureAlone) {
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(dir.file("r.png")), "PNG"));
  EXPECT_GT(picture.height(), picture.width() / 2);
}

// The input file is never created, so the complaint about the report's name has to come even
// though there is nothing to render.
TEST(ReportOption, AReportNameWithoutAKindIsRefused) {
  test::TempDir dir;
  const std::string out = run(std::string(QUELLIX_RENDER_PATH) + " --report '" + dir.file("r.txt") + "' -o '" +
                              dir.file("o.wav") + "' '" + dir.file("i.wav") + "'");
  EXPECT_NE(out.find("names no report"), std::string::npos) << out;
}

}  // namespace
}  // namespace quellix
