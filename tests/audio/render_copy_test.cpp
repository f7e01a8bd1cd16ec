// A render that would change no byte copies the data instead of processing
// it: the file must be the one the chain writes, and any module or Output
// level must send the data through the chain again.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/current_file.h"
#include "audio/render.h"
#include "formats/wave_layout.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;

struct CopyCase {
  const char* name;
  bool everyFormat;
  SampleFormat sample;
  uint16_t channels;
  size_t extraBytes;  // a trailing partial frame
};

// A WAVE file of `data` in the layout our writer chooses for `s`.
Bytes waveOf(const StreamFormat& s, const Bytes& data) {
  uint8_t fmt[kMaxFormatChunk];
  const int32_t n = encodeFormatChunk(s, chooseLayout(s), fmt);
  return test::riffWave({test::chunk("fmt ", Bytes(fmt, fmt + n)), test::chunk("data", data)});
}

struct CopyFixture {
  test::TempDir dir;
  test::RecordingPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file{prompts, playLooped};
  std::unique_ptr<Processor> processor = std::make_unique<Processor>();
  RenderOptions options;
  Bytes data;

  CopyFixture(const CopyCase& c, const Bytes& source) : data(source) {
    StreamFormat s;
    s.sample = c.sample;
    s.channels = c.channels;
    s.rate = 44100;
    test::writeFile(dir.file("source.wav"), waveOf(s, data));
    options.everyFormat = c.everyFormat;
    file.setEveryFormat(c.everyFormat);
  }
  // The whole saved file.
  Bytes render(bool copyUnchanged, const std::string& name) {
    EXPECT_TRUE(file.setPath(dir.file("source.wav")));
    EXPECT_EQ(file.openCurrentFile(), 0);
    options.copyUnchanged = copyUnchanged;
    const RenderResult r = renderCurrentFile(file, *processor, dir.file(name), options);
    EXPECT_EQ(r.status, RenderResult::Status::Saved) << r.message;
    return test::readFile(dir.file(name));
  }
};

const CopyCase kCopyCases[] = {
    {"Classic8BitMono", false, intSamples(8), 1, 0},
    {"Classic16BitStereo", false, intSamples(16), 2, 0},
    {"Classic16BitStereoPartialFrame", false, intSamples(16), 2, 3},
    {"Int24Stereo", true, intSamples(24), 2, 0},
    {"Int32MonoPartialFrame", true, intSamples(32), 1, 2},
    {"Float32SixChannelsPartialFrame", true, floatSamples(32), 6, 5},
};

class RenderCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(RenderCopy, GivesTheChainsFileAndSeesEveryByte) {
  const CopyCase& c = GetParam();
  CopyFixture fx(c, test::patternBytes(c.sample.bytes() * c.channels * 30011u + c.extraBytes, 5));
  const Bytes processed = fx.render(false, "processed.wav");
  Bytes seen;
  fx.options.written = [&](const WaveFormat&, const uint8_t* bytes, int32_t n) { seen.insert(seen.end(), bytes, bytes + n); };
  const Bytes copied = fx.render(true, "copied.wav");
  EXPECT_EQ(copied, processed);
  const Bytes data = test::waveData(fx.dir.file("copied.wav"));
  EXPECT_EQ(seen, data);
  const size_t whole = fx.data.size() - GetParam().extraBytes;
  EXPECT_TRUE(std::equal(fx.data.begin(), fx.data.begin() + static_cast<long>(whole), data.begin()));
}

// The command's copy (RenderOptions::copyInKernel): the kernel copies the
// whole frames from file to file, the partial frame goes as in the block
// copy, and the file is the chain's; progress ends at the data's size.
TEST_P(RenderCopy, InTheKernelGivesTheChainsFile) {
  const CopyCase& c = GetParam();
  CopyFixture fx(c, test::patternBytes(c.sample.bytes() * c.channels * 30011u + c.extraBytes, 7));
  const Bytes processed = fx.render(false, "processed.wav");
  fx.options.copyInKernel = true;
  const Bytes copied = fx.render(true, "copied.wav");
  EXPECT_EQ(copied, processed);
  // Something that sees the bytes (a report) still sees every one.
  Bytes seen;
  fx.options.written = [&](const WaveFormat&, const uint8_t* bytes, int32_t n) { seen.insert(seen.end(), bytes, bytes + n); };
  EXPECT_EQ(fx.render(true, "seen.wav"), processed);
  EXPECT_EQ(seen, test::waveData(fx.dir.file("seen.wav")));
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderCopy, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChangingCase {
  const char* name;
  void (*apply)(Processor&);
};

const ChangingCase kChangingCases[] = {
    {"Pop", [](Processor& p) { p.SetPopOn(1); }},
    {"NoiseReduction", [](Processor& p) { p.SetNoiseReductionOn(1); }},
    {"Hum", [](Processor& p) { p.SetFiltersOn(1), p.SetHum60On(1); }},
    {"Rumble", [](Processor& p) { p.SetFiltersOn(1), p.SetRumbleOn(1); }},
    {"LeftLevel", [](Processor& p) { p.SetOutputLevelLeft(40); }},
    {"RightLevel", [](Processor& p) { p.SetOutputLevelRight(58); }},
};

class RenderNoCopy : public ::testing::TestWithParam<ChangingCase> {};

// If the copy were taken, the saved data would be the source's.
TEST_P(RenderNoCopy, AnyModuleOrLevelGoesThroughTheChain) {
  // Quiet noise with a click every 7000 frames: every module changes it.
  Bytes source;
  for (int i = 0; i < 2 * 30011; ++i) {
    const int v = i % 14000 == 6000 ? 30000 : static_cast<int>((i * 2654435761u) >> 26) - 32;
    test::putLe16(source, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  CopyFixture fx({"", false, intSamples(16), 2, 0}, source);
  GetParam().apply(*fx.processor);
  const Bytes processed = fx.render(false, "processed.wav");
  EXPECT_EQ(fx.render(true, "copied.wav"), processed);
  EXPECT_NE(test::waveData(fx.dir.file("copied.wav")), fx.data);
}

// Sources the kernel copy must not change: a data chunk that declares more
// than the file holds (the block copy's silence stands in for the rest) and
// a chunk after the data (carried after it), each with a partial frame.
TEST(RenderCopyInKernel, GivesTheChainsFileForShortAndCarryingSources) {
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  const Bytes data = test::patternBytes(4 * 100003 + 3, 9);
  struct Source {
    const char* name;
    Bytes bytes;
  };
  const Source sources[] = {
      {"declares more", test::riffWave({test::chunk("fmt ", test::fmtPayload(f)), test::chunk("data", data, 4 * 200000)})},
      {"chunk after", test::riffWave({test::chunk("fmt ", test::fmtPayload(f)), test::chunk("data", data),
                                      test::chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0,
                                                                'a', 'b', 'c', 0})})},
  };
  for (const Source& source : sources) {
    test::TempDir dir;
    test::writeFile(dir.file("source.wav"), source.bytes);
    std::vector<Bytes> saved;
    for (bool kernel : {false, true}) {
      test::RecordingPrompts prompts;
      std::atomic<int32_t> looped{0};
      CurrentFile file{prompts, looped};
      file.setEveryFormat(true);
      ASSERT_TRUE(file.setPath(dir.file("source.wav")));
      ASSERT_EQ(file.openCurrentFile(), 0) << source.name;
      auto processor = std::make_unique<Processor>();
      RenderOptions options;
      options.everyFormat = true;
      options.copyUnchanged = kernel;
      options.copyInKernel = kernel;
      const std::string out = dir.file(kernel ? "kernel.wav" : "processed.wav");
      const RenderResult r = renderCurrentFile(file, *processor, out, options);
      EXPECT_NE(r.status, RenderResult::Status::Failed) << source.name << ": " << r.message;
      saved.push_back(test::readFile(out));
    }
    EXPECT_TRUE(saved[0] == saved[1]) << source.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, RenderNoCopy, ::testing::ValuesIn(kChangingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quellix
