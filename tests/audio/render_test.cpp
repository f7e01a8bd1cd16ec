/*
 * Renders WAVE files through the engine and compares the saved bytes with those of a second engine
 * run directly on the same samples. Most tests write a generated source into a temporary folder,
 * open it through the fixture, render it, and then check the result, the destination and which
 * file is open. A successful render leaves the saved file open, and a failed one leaves the source
 * open from its start, so a test can render again with the same fixture. The failure tests also
 * compare the folder's entries and the old files' bytes before and after.
 */
#include "audio/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>

#include "audio/string_table.h"
#include "audio/wave_writer.h"
#include "platform/little_endian.h"
#include "tests/audio/file_test_support.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

using test::Bytes;

// Music-like PCM: two tones and noise, with a click every 7000 frames.
Bytes sourceAudio(int channels, int bits, int frames) {
  // The fixed seed makes equal arguments give equal bytes. RenderFailure relies on this when it
  // generates its source a second time to work out the expected output.
  test::Noise noise(7);
  Bytes out;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // The first tone is about 440 Hz at 44100 Hz in the first channel and double that in the
      // second, so swapped or mixed channels change the bytes.
      double v = 0.3 * std::sin(i * 0.0627 * (c + 1)) + 0.1 * std::sin(i * 0.31) + 0.02 * noise.next();
      // The first click is at frame 3000 and the next at 10000, on every channel at once. Sources
      // of 3000 frames or fewer therefore have none.
      if (i % 7000 == 3000) v = 0.9;
      if (bits == 16) {
        test::putLe16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
      } else {
        // 8-bit WAVE samples are unsigned with silence at 128, so a click of 0.9 becomes 242,
        // while in 16 bits it is 29490.
        out.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
      }
    }
  }
  return out;
}

// Each value is a 0 or 1 switch. One filters value turns on the filter section together with
// rumble and 50 Hz hum.
struct Settings {
  int pop = 0, nr = 0, filters = 0;
};

void applyTo(Processor& p, const Settings& s) {
  p.SetPopOn(s.pop);
  p.SetNoiseReductionOn(s.nr);
  p.SetFiltersOn(s.filters);
  p.SetRumbleOn(s.filters);
  p.SetHum50On(s.filters);
}

// What the render must produce: the engine's response to the source
// followed by the chain's delay in silence, with the delay taken off the front.
Bytes expectedRender(const WaveFormat& f, const Bytes& source, const Settings& s) {
  // A processor of its own keeps the expectation free of any state that the render under test left
  // in the fixture's one.
  auto p = std::make_unique<Processor>();
  applyTo(*p, s);
  p->SetProcessingOn(1);
  p->SetFormat(&f);
  p->Reset();
  // Pop delays the sound by 2048 frames and noise reduction by 1024, while the filters add
  // nothing. With both on, 16-bit stereo gives 3072 * 4 = 12288 bytes.
  const size_t delay = static_cast<size_t>((s.pop ? 2048 : 0) + (s.nr ? 1024 : 0)) * f.blockAlign;
  Bytes in = source;
  // The silence pushes the last source frames out of the chain; without it the end of the sound
  // would be missing. In unsigned 8-bit data silence is 0x80, and zeros would be a full negative
  // swing.
  in.resize(source.size() + delay, f.bitsPerSample == 8 ? 0x80 : 0x00);
  Bytes out(in.size());
  // The whole input goes through in one call, so a render that feeds the engine block by block has
  // to give the same bytes.
  p->Process(in.data(), static_cast<int32_t>(in.size()), out.data());
  // Dropping the delay from the front brings the result back to the source's size, with frame k of
  // the output matching frame k of the source.
  return Bytes(out.begin() + static_cast<long>(delay), out.end());
}

// The order of the members matters: file is initialized from prompts and playLooped, so both have
// to be declared before it. Destruction runs in reverse, so file is gone before the folder object
// is.
struct RenderFixture {
  test::TempDir dir;
  test::RecordingPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file{prompts, playLooped};
  std::unique_ptr<Processor> processor = std::make_unique<Processor>();

  // Can be called again with another name to switch the fixture to a new source. A failed ASSERT
  // here leaves this helper only, and the calling test carries on.
  void openSource(const Bytes& wave, const std::string& name = "source.wav") {
    test::writeFile(dir.file(name), wave);
    ASSERT_TRUE(file.setPath(dir.file(name)));
    ASSERT_EQ(file.openCurrentFile(), 0);
  }
};

// The data bytes and frame count of a file the writer made.
struct Written {
  WaveFormat format;
  uint32_t factFrames = 0;
  Bytes data;
};
// Reads fixed offsets rather than walking the chunks: 12 bytes of RIFF header, 24 of fmt chunk, 12
// of fact chunk and 8 of data chunk header put the samples at byte 56. A change in the writer's
// chunk order or sizes has to be followed here.
Written readWritten(const std::string& path) {
  const Bytes b = test::readFile(path);
  Written w;
  EXPECT_GE(b.size(), 56u);
  // ASSERT cannot be used in a function that returns a value, so the check above only records the
  // failure. This return keeps the loads below inside the buffer.
  if (b.size() < 56) return w;
  w.format.formatTag = loadLe16(&b[20]);
  w.format.channels = loadLe16(&b[22]);
  w.format.samplesPerSec = loadLe32(&b[24]);
  w.format.avgBytesPerSec = loadLe32(&b[28]);
  w.format.blockAlign = loadLe16(&b[32]);
  w.format.bitsPerSample = loadLe16(&b[34]);
  w.factFrames = loadLe32(&b[44]);
  const uint32_t n = loadLe32(&b[52]);
  // The RIFF size leaves out its own first 8 bytes, hence 48 and not 56. An odd data size is
  // followed by one pad byte, counted here and in the file size but not in n.
  EXPECT_EQ(loadLe32(&b[4]), 48 + n + (n & 1));
  EXPECT_EQ(b.size(), 56 + n + (n & 1));
  // The size check above does not stop the function, so the copy is limited to the bytes the file
  // really has.
  w.data.assign(b.begin() + 56, b.begin() + 56 + std::min<size_t>(n, b.size() - 56));
  return w;
}

struct LengthCase {
  const char* name;
  int channels, bits, frames;
  Settings settings;
};
// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class RenderLength : public ::testing::TestWithParam<LengthCase> {};

// Same length, same format, and sample k is the engine's response to
// sample k of the source, whatever the priming.
TEST_P(RenderLength, OutputIsTheSourceProcessedAndAligned) {
  const LengthCase& c = GetParam();
  RenderFixture fx;
  const WaveFormat f = makePcmFormat(44100, static_cast<uint16_t>(c.channels), static_cast<uint16_t>(c.bits));
  const Bytes source = sourceAudio(c.channels, c.bits, c.frames);
  fx.openSource(test::pcmWave(f, source));
  applyTo(*fx.processor, c.settings);
  fx.processor->SetProcessingOn(0);  // the render processes anyway

  const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.dir.file("out.wav"));
  ASSERT_EQ(r.status, RenderResult::Status::Saved) << r.message;
  EXPECT_EQ(r.framesWritten, static_cast<uint32_t>(c.frames));
  // Starts at a value that is neither on nor off, so a getter that stored nothing would fail the
  // check.
  int32_t on = -1;
  fx.processor->GetProcessingOn(&on);
  EXPECT_EQ(on, 0) << "the In/Out switch is restored";

  const Written w = readWritten(fx.dir.file("out.wav"));
  EXPECT_EQ(uint16_t{w.format.channels}, uint16_t{f.channels});
  EXPECT_EQ(uint16_t{w.format.bitsPerSample}, uint16_t{f.bitsPerSample});
  EXPECT_EQ(uint32_t{w.format.avgBytesPerSec}, uint32_t{f.avgBytesPerSec});
  EXPECT_EQ(w.factFrames, static_cast<uint32_t>(c.frames));
  ASSERT_EQ(w.data.size(), source.size());
  EXPECT_TRUE(w.data == expectedRender(f, source, c.settings)) << "rendered bytes differ";

  EXPECT_TRUE(r.reopened);
  EXPECT_EQ(fx.file.fullPath(), fx.dir.file("out.wav"));
  EXPECT_EQ(fx.file.fileName(), "out.wav");
  EXPECT_TRUE(fx.file.isOpen());
  // The full size is taken as the sign that none of the data has been read yet.
  EXPECT_EQ(fx.file.reader().data.size, source.size()) << "the saved file is open at its start";
}

// The cases sit around the delay. 500 frames are fewer than the 1024 of noise reduction, so no
// source sound has come out when the source ends. The empty file feeds in nothing but 3072 frames
// of silence, all of which has to be removed again to leave 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, RenderLength,
    ::testing::Values(LengthCase{"100000 frames pop and NR", 2, 16, 100000, {1, 1, 0}},
                      LengthCase{"100000 frames all off", 2, 16, 100000, {0, 0, 0}},
                      LengthCase{"500 frames shorter than the priming", 2, 16, 500, {0, 1, 0}},
                      LengthCase{"8-bit mono with everything", 1, 8, 9000, {1, 1, 1}},
                      LengthCase{"16-bit mono odd length", 1, 16, 4097, {1, 0, 1}},
                      LengthCase{"8-bit stereo empty", 2, 8, 0, {1, 1, 0}}),
    test::ByName());

TEST(Render, ProgressReachesNinetyNinePercentOfDataPlus500) {
  RenderFixture fx;
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  fx.openSource(test::pcmWave(f, test::patternBytes(1000000)), "take.wav");
  std::vector<std::string> titles;
  const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.dir.file("out.wav"),
                                           [&](const RenderProgress& p) {
                                             titles.push_back(renderProgressTitle(p, "take.wav"));
                                           });
  ASSERT_EQ(r.status, RenderResult::Status::Saved) << r.message;
  // Stops the test here if there are too few reports, since titles[1] is read below.
  ASSERT_GE(titles.size(), 2u);
  // The first report comes before the name and the size are filled in, so its title has neither.
  EXPECT_EQ(titles.front(), " 0% of 0K");
  EXPECT_EQ(titles[1], " - Saving take.wav: 0% of 1000K");
  // The title stays below 100% even at the end: 1000000 of 1000500 is 99.95%, cut to 99. K is 1000
  // bytes here; with 1024 it would read 976K.
  EXPECT_EQ(titles.back(), " - Saving take.wav: 99% of 1000K");
}

TEST(Render, OntoTheSourcesOwnNameReplacesItAndReopensTheNewContent) {
  RenderFixture fx;
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  // The expectation needs this copy in memory, because the render replaces the file it was written
  // to.
  const Bytes source = sourceAudio(2, 16, 20000);
  fx.openSource(test::pcmWave(f, source));
  applyTo(*fx.processor, {1, 1, 1});
  const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.dir.file("source.wav"));
  ASSERT_EQ(r.status, RenderResult::Status::Saved) << r.message;
  EXPECT_TRUE(readWritten(fx.dir.file("source.wav")).data == expectedRender(f, source, {1, 1, 1}));
  EXPECT_EQ(fx.dir.entries(), std::vector<std::string>{"source.wav"}) << "no temporary file left";
  EXPECT_TRUE(fx.file.isOpen());
  EXPECT_EQ(fx.file.fileName(), "source.wav");
}

// Every failure leaves the destination and the source as they were, leaves
// no temporary file behind and says why; the source stays the open file.
struct FailureCase {
  const char* name;
  const char* destination;  // inside the test folder
  uint64_t sizeLimit;       // 0: none
  // A part of the message, so the wording around it may change without breaking the case.
  const char* messagePart;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RenderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RenderFailure, LosesNothingAndSaysWhy) {
  const FailureCase& c = GetParam();
  RenderFixture fx;
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  const Bytes sourceWave = test::pcmWave(f, sourceAudio(2, 16, 100000));
  fx.openSource(sourceWave);
  const Bytes previous = test::patternBytes(1234);
  test::writeFile(fx.dir.file("old.wav"), previous);
  ::mkdir(fx.dir.file("folder.wav").c_str(), 0700);
  test::writeFile(fx.dir.file("locked.wav"), previous);
  ::chmod(fx.dir.file("locked.wav").c_str(), 0444);
  // Taken after old.wav, folder.wav and locked.wav exist, so any difference later comes from the
  // render.
  const auto entriesBefore = fx.dir.entries();
  applyTo(*fx.processor, {1, 1, 1});

  RenderResult r;
  {
    // The limit lasts for this block only. It has to be lifted before the second render below,
    // which writes more than 400000 bytes and would hit it again.
    std::unique_ptr<test::FileSizeLimit> limit;
    if (c.sizeLimit) limit = std::make_unique<test::FileSizeLimit>(c.sizeLimit);
    r = renderCurrentFile(fx.file, *fx.processor, fx.dir.file(c.destination));
  }
  EXPECT_EQ(r.status, RenderResult::Status::Failed);
  EXPECT_NE(r.message.find(c.messagePart), std::string::npos) << r.message;
  EXPECT_FALSE(r.reopened);
  EXPECT_EQ(fx.dir.entries(), entriesBefore) << "no file added or removed";
  EXPECT_EQ(test::readFile(fx.dir.file("old.wav")), previous);
  EXPECT_EQ(test::readFile(fx.dir.file("locked.wav")), previous);
  EXPECT_EQ(test::readFile(fx.dir.file("source.wav")), sourceWave);
  EXPECT_TRUE(fx.file.isOpen());
  EXPECT_EQ(fx.file.fullPath(), fx.dir.file("source.wav"));
  // 100000 stereo 16-bit frames of 4 bytes each.
  EXPECT_EQ(fx.file.reader().data.size, 400000u) << "the source is rewound";
  int32_t on = -1;
  fx.processor->GetProcessingOn(&on);
  // RenderLength starts with the switch off and this test leaves it on, so together they show that
  // the render puts back the earlier state and does not force one.
  EXPECT_EQ(on, 1);

  // Nothing is left in a bad state: the next render of the same source
  // saves it whole.
  const RenderResult again = renderCurrentFile(fx.file, *fx.processor, fx.dir.file("next.wav"));
  ASSERT_EQ(again.status, RenderResult::Status::Saved) << again.message;
  // The expectation comes from a fresh engine, so anything the failed render left in the fixture's
  // processor would show up as different bytes.
  EXPECT_TRUE(readWritten(fx.dir.file("next.wav")).data ==
              expectedRender(f, sourceAudio(2, 16, 100000), {1, 1, 1}));
}

// The whole output would be 400056 bytes: a limit of 150000 stops it among the samples and one of
// 30 inside the 56-byte header. The read-only case needs a check by the render itself, since
// renaming over a file asks for write permission on the folder and not on the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFailure,
    ::testing::Values(FailureCase{"missing folder", "no/out.wav", 0, "Cannot create"},
                      FailureCase{"file size limit part-way", "old.wav", 150000,
                                  "failed: the file would be larger than this system allows (File too large)."},
                      FailureCase{"file size limit at the header", "old.wav", 30, "File too large"},
                      FailureCase{"destination is a folder", "folder.wav", 0, "Is a directory"},
                      FailureCase{"destination is read-only", "locked.wav", 0, "read-only"}),
    test::ByName());

// A real disk that fills up, and one that is read-only: a small tmpfs of
// the test's own (the test skips where the process may not mount one).
struct SmallDiskFixture : RenderFixture {
  // The base class is built first, so dir is ready here. small is destroyed before the base, while
  // the folder it is mounted on still exists.
  std::string disk = dir.file("disk");
  std::unique_ptr<test::SmallDisk> small;
  const Bytes previous = test::patternBytes(1234, 9);

  // False (and the test skips) when no disk can be mounted.
  bool mount(uint64_t bytes) {
    ::mkdir(disk.c_str(), 0700);
    // The folder has to exist before anything can be mounted on it. The object is kept even when
    // mounting fails, because the caller asks it for the reason.
    small = std::make_unique<test::SmallDisk>(disk, bytes);
    if (!small->mounted()) return false;
    // Written after the mount so that it lands on the small disk; written earlier, it would be
    // hidden under the mount.
    test::writeFile(disk + "/old.wav", previous);
    return true;
  }
};

TEST(RenderOnASmallDisk, AFullDiskLosesNothingAndAFileThatFitsIsSavedAfter) {
  SmallDiskFixture fx;
  if (!fx.mount(64 * 1024)) GTEST_SKIP() << fx.small->whyNot();
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  const Bytes sourceWave = test::pcmWave(f, sourceAudio(2, 16, 100000));  // 400 KB
  fx.openSource(sourceWave);
  applyTo(*fx.processor, {1, 1, 0});
  // One name exists already and the other does not. The second pass also relies on the first
  // having reopened the source and given back the space it used.
  for (const char* name : {"old.wav", "new.wav"}) {
    SCOPED_TRACE(name);
    const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.disk + "/" + name);
    EXPECT_EQ(r.status, RenderResult::Status::Failed);
    EXPECT_NE(r.message.find("failed: the disk is full (No space left on device)."), std::string::npos)
        << r.message;
    EXPECT_EQ(test::folderEntries(fx.disk), std::vector<std::string>{"old.wav"}) << "no temporary file left";
    EXPECT_EQ(test::readFile(fx.disk + "/old.wav"), fx.previous);
    EXPECT_EQ(test::readFile(fx.dir.file("source.wav")), sourceWave);
    EXPECT_TRUE(fx.file.isOpen());
    EXPECT_EQ(fx.file.reader().data.size, 400000u);
  }

  // 3000 frames make 12000 bytes, which fit in the 64 KB beside the 1234 bytes of the old file. A
  // large leftover from the failed renders could use up that room.
  const Bytes shortSource = sourceAudio(2, 16, 3000);
  fx.openSource(test::pcmWave(f, shortSource), "short.wav");
  const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.disk + "/old.wav");
  ASSERT_EQ(r.status, RenderResult::Status::Saved) << r.message;
  EXPECT_TRUE(readWritten(fx.disk + "/old.wav").data == expectedRender(f, shortSource, {1, 1, 0}));
  EXPECT_EQ(test::folderEntries(fx.disk), std::vector<std::string>{"old.wav"});
}

TEST(RenderOnASmallDisk, AReadOnlyDiskIsLeftAsItIs) {
  SmallDiskFixture fx;
  // The output is about 10 KB, so 256 KB rules out a full disk as the cause of the failure.
  if (!fx.mount(256 * 1024)) GTEST_SKIP() << fx.small->whyNot();
  ASSERT_TRUE(fx.small->makeReadOnly());
  const WaveFormat f = makePcmFormat(22050, 1, 16);
  fx.openSource(test::pcmWave(f, sourceAudio(1, 16, 5000)));
  // The two names fail in different ways: the existing file is reported as read-only itself, while
  // for the new one the message names the disk.
  const struct {
    const char* name;
    const char* messagePart;
  } cases[] = {{"old.wav", "old.wav is read-only: it was left as it is."},
               {"new.wav", ": the disk is read-only (Read-only file system)."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.disk + "/" + c.name);
    EXPECT_EQ(r.status, RenderResult::Status::Failed);
    EXPECT_NE(r.message.find(c.messagePart), std::string::npos) << r.message;
    EXPECT_EQ(test::folderEntries(fx.disk), std::vector<std::string>{"old.wav"});
    EXPECT_EQ(test::readFile(fx.disk + "/old.wav"), fx.previous);
    EXPECT_TRUE(fx.file.isOpen());
  }
}

// The destination turns into something that cannot be replaced while the
// render runs: the finished temporary file is discarded at the last step and
// the source is open again.
TEST(Render, AReplaceThatFailsAtTheEndKeepsTheSourceOpen) {
  RenderFixture fx;
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  const Bytes sourceWave = test::pcmWave(f, sourceAudio(2, 16, 50000));
  fx.openSource(sourceWave);
  const std::string destination = fx.dir.file("out.wav");
  // The folder is made at the first report, after the render has accepted the destination. Later
  // calls find it there, and their mkdir fails without effect.
  const RenderResult r = renderCurrentFile(fx.file, *fx.processor, destination,
                                           [&](const RenderProgress&) { ::mkdir(destination.c_str(), 0700); });
  EXPECT_EQ(r.status, RenderResult::Status::Failed);
  EXPECT_NE(r.message.find("Cannot replace"), std::string::npos) << r.message;
  // out.wav in this list is the folder made by the callback, not a saved file.
  EXPECT_EQ(fx.dir.entries(), (std::vector<std::string>{"out.wav", "source.wav"}));
  EXPECT_EQ(test::readFile(fx.dir.file("source.wav")), sourceWave);
  EXPECT_TRUE(fx.file.isOpen());
  EXPECT_EQ(fx.file.fullPath(), fx.dir.file("source.wav"));
  EXPECT_EQ(fx.file.reader().data.size, 200000u);
}

TEST(Render, FormatsTheEngineCannotProcessAreRefused) {
  // Each format breaks one rule. This one has a correct frame size, 2 * 3 = 6 bytes, so it is the
  // bit depth that is refused under the default options.
  WaveFormat deep = makePcmFormat(44100, 2, 16);
  deep.bitsPerSample = 24;
  deep.blockAlign = 6;
  WaveFormat noFrame = makePcmFormat(44100, 2, 16);
  noFrame.blockAlign = 0;
  WaveFormat wrongFrame = makePcmFormat(44100, 2, 16);
  // Stereo 16-bit frames take 4 bytes, so 2 contradicts the other fields.
  wrongFrame.blockAlign = 2;
  for (const WaveFormat& f : {deep, noFrame, wrongFrame}) {
    SCOPED_TRACE(testing::Message() << "block alignment " << f.blockAlign);
    RenderFixture fx;
    // Opening such a file succeeds, so the refusal has to come from the render.
    fx.openSource(test::pcmWave(f, test::patternBytes(600)));
    const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.dir.file("out.wav"));
    EXPECT_EQ(r.status, RenderResult::Status::Failed);
    EXPECT_NE(r.message.find("cannot be processed"), std::string::npos) << r.message;
    EXPECT_EQ(fx.dir.entries(), std::vector<std::string>{"source.wav"});
    EXPECT_TRUE(fx.file.isOpen());
  }
}

// An interrupted recording: the data chunk declares more than the file
// holds. Every whole frame that is there is rendered, and the result says so.
TEST(Render, ASourceCutShortIsRenderedInFullAndReported) {
  RenderFixture fx;
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  const Bytes held = sourceAudio(2, 16, 30001);
  // The chunk declares 400000 bytes, or 100000 frames, but holds 30001 * 4 = 120004. The two bytes
  // added next are less than a frame and must not reach the output.
  Bytes wave = test::riffWave({test::chunk("fmt ", test::fmtPayload(f)), test::chunk("data", held, 400000)});
  wave.insert(wave.end(), {1, 2});  // half a frame more
  fx.openSource(wave);
  applyTo(*fx.processor, {1, 1, 0});
  const RenderResult r = renderCurrentFile(fx.file, *fx.processor, fx.dir.file("out.wav"));
  ASSERT_EQ(r.status, RenderResult::Status::CutShort) << r.message;
  EXPECT_EQ(r.framesWritten, 30001u);
  EXPECT_EQ(r.sourceFrames, 100000u);
  EXPECT_NE(r.message.find("cut short"), std::string::npos);
  // The message gives both lengths in seconds: 30001 / 44100 is 0.68 and 100000 / 44100 is 2.27.
  EXPECT_NE(r.message.find("0.68 s"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("2.27 s"), std::string::npos) << r.message;
  EXPECT_TRUE(readWritten(fx.dir.file("out.wav")).data == expectedRender(f, held, {1, 1, 0}));
}

TEST(Render, KeepsALinkAndThePermissionsOfTheFileItReplaces) {
  RenderFixture fx;
  const WaveFormat f = makePcmFormat(8000, 1, 8);
  fx.openSource(test::pcmWave(f, sourceAudio(1, 8, 3000)));
  test::writeFile(fx.dir.file("target.wav"), test::patternBytes(10));
  ::chmod(fx.dir.file("target.wav").c_str(), 0640);
  // The link's target is relative, so it is looked up from the link's own folder.
  ASSERT_EQ(::symlink("target.wav", fx.dir.file("link.wav").c_str()), 0);

  ASSERT_EQ(renderCurrentFile(fx.file, *fx.processor, fx.dir.file("link.wav")).status,
            RenderResult::Status::Saved);
  struct stat st {};
  // lstat looks at the link itself, while the stat below follows a link to its file. A plain
  // rename onto link.wav would have replaced the link with a regular file.
  ASSERT_EQ(::lstat(fx.dir.file("link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
  ASSERT_EQ(::stat(fx.dir.file("target.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // One byte a frame makes 3000 bytes, in place of the 10 written before, so the sound did reach
  // the file behind the link.
  EXPECT_EQ(readWritten(fx.dir.file("target.wav")).data.size(), 3000u);

  // A new file gets the permissions of any new file (here umask 022).
  const mode_t old = ::umask(022);
  // The first render left its own output open, so the source has to be chosen again.
  fx.file.setPath(fx.dir.file("source.wav"));
  ASSERT_EQ(fx.file.openCurrentFile(), 0);
  ASSERT_EQ(renderCurrentFile(fx.file, *fx.processor, fx.dir.file("new.wav")).status,
            RenderResult::Status::Saved);
  ::umask(old);
  ASSERT_EQ(::stat(fx.dir.file("new.wav").c_str(), &st), 0);
  // 0666 without the bits of umask 022 is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace quellix
