// quellix-render run as a program: its outputs against renderCurrentFile run
// here with the same settings, its exit status, its messages and its files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>

#include "audio/current_file.h"
#include "audio/render.h"
#include "tests/cli/command_runner.h"
#include "engine/settings.h"
#include "engine/settings_record.h"
#include "tests/audio/file_test_support.h"
#include "tests/engine/test_support.h"


namespace quellix {
namespace {

using test::Bytes;
using test::CommandRun;
using test::runRender;
using test::contentsOf;

// Music-like PCM with hiss, 50 Hz hum and a click every 5000 frames, so
// that every module changes the sound.
Bytes material(const WaveFormat& f, int frames) {
  // Created anew in each call: the long path test writes the same material twice and needs equal
  // arguments to give equal bytes.
  test::Noise noise(3);
  Bytes out;
  const double rate = f.samplesPerSec;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < f.channels; ++c) {
      // The tone differs by channel, 440 Hz in the first and 550 Hz in the second, so a render
      // that swapped or merged the channels would not pass for the right one.
      double v = 0.3 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / rate) +
                 0.05 * std::sin(2 * M_PI * 50.0 * i / rate) + 0.03 * noise.next();
      // The first click falls on frame 2500, so even the 3000 frames of the cut-short file contain
      // one. It replaces the sample in every channel instead of adding to it, which keeps the
      // value below full scale: 0.95 becomes 31129 in 16 bits.
      if (i % 5000 == 2500) v = 0.95;
      if (f.bitsPerSample == 16) {
        // Going through int16_t first keeps the two's complement bits of negative samples, which
        // are then stored as an unsigned word.
        test::putLe16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
      } else {
        // 8-bit WAVE samples are unsigned with silence at 128, so the click of 0.95 becomes 249.
        out.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
      }
    }
  }
  return out;
}

const WaveFormat kStereo16 = makePcmFormat(44100, 2, 16);
const WaveFormat kMono8 = makePcmFormat(8000, 1, 8);

// The default length is 12000 frames of 4 bytes, a little over a quarter of a second, which keeps
// the many runs of the command short.
Bytes goodWave(const WaveFormat& f = kStereo16, int frames = 12000) {
  return test::pcmWave(f, material(f, frames));
}

SettingsRecord record(int32_t t, int32_t a, int32_t s, int32_t nr, int32_t f, int32_t r, int32_t h50,
                      int32_t h60, int32_t pop, int32_t left, int32_t right) {
  // The last member has no parameter and stays 0, so records with equal arguments hold equal
  // fields, also for the memcmp against kDefaults further down.
  return SettingsRecord{t, a, s, nr, f, r, h50, h60, pop, left, right, 0};
}

// The bytes a settings file should hold for this record. The tests use them both to make input
// files and to compare with what --save-settings wrote, so a change of the encoding alone goes
// unnoticed here.
Bytes settingsBytes(const SettingsRecord& r) {
  Bytes b(kSettingsFileSize);
  encodeSettingsRecord(r, b.data());
  return b;
}

// What the program's Save writes for `source` with `settings`.
Bytes renderHere(const std::string& source, const SettingsRecord& settings, const std::string& destination) {
  // Goes the program's own way without the command line: the source is opened as the current file,
  // the settings are applied to a new processor, and the result is written and read back. The
  // processor is made for each call, so no filter state or setting carries over from an earlier
  // render.
  test::RecordingPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  EXPECT_TRUE(file.setPath(source));
  EXPECT_EQ(file.openCurrentFile(), 0);
  auto processor = std::make_unique<Processor>();
  PanelSettings panel;
  ApplySettings(*processor, panel, settings);
  const RenderResult r = renderCurrentFile(file, *processor, destination);
  // Does not stop the helper: the destination is read in any case, and the message says why the
  // later comparison fails.
  EXPECT_EQ(r.status, RenderResult::Status::Saved) << r.message;
  return test::readFile(destination);
}

// A newline at the end does not add an empty line, and empty text gives no lines, so the size of
// the result can be compared with the number of messages.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const SettingsRecord kDefaults = record(54, 0, 54, 0, 0, 0, 0, 0, 0, 49, 49);

struct SameBytesCase {
  const char* name;
  std::vector<std::string> settingArgs;
  SettingsRecord settings;  // what the arguments mean
  WaveFormat format;
  int files;  // 1: rendered with -o, more: together with -d
  int jobs;
};
void PrintTo(const SameBytesCase& c, std::ostream* os) { *os << c.name; }

class CliRenderSameBytes : public ::testing::TestWithParam<SameBytesCase> {};

// Renders with the command first, then renders the same inputs in process into another folder, and
// asks for identical bytes. The in-process render is the reference, so this finds differences in
// option handling, parallel work and file writing, not faults that both share.
TEST_P(CliRenderSameBytes, AsTheRenderInProcess) {
  const SameBytesCase& c = GetParam();
  test::TempDir dir;
  // Has to exist beforehand, because the command refuses a -d folder that is missing instead of
  // creating it.
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  std::vector<std::string> args = c.settingArgs;
  args.insert(args.end(), {"-j", std::to_string(c.jobs)});
  if (c.files == 1) args.insert(args.end(), {"-o", "out/in0.wav"});
  if (c.files > 1) args.insert(args.end(), {"-d", "out"});
  std::vector<std::string> names;
  for (int i = 0; i < c.files; ++i) {
    names.push_back("in" + std::to_string(i) + ".wav");
    // Each input is 1000 frames longer than the one before, 9000 to 12000 in the case with four
    // files, so outputs exchanged between parallel jobs would differ from their references.
    test::writeFile(dir.file(names.back()), goodWave(c.format, 9000 + 1000 * i));
    args.push_back(names.back());
  }
  const CommandRun run = runRender(dir.path(), args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress output when standard error is not a terminal";
  EXPECT_EQ(run.out, "");
  // The complete listing is compared, so an extra file fails the test just as a missing one does.
  EXPECT_EQ(test::folderEntries(dir.file("out")), names) << "one output per input, no temporary file left";

  // A folder apart from the command's, so the reference renders neither overwrite its outputs nor
  // appear in its listing.
  test::TempDir here;
  for (const std::string& name : names) {
    const Bytes expected = renderHere(dir.file(name), c.settings, here.file(name));
    EXPECT_TRUE(test::readFile(dir.file("out/" + name)) == expected)
        << name << " differs from the render in process";
  }
  // Guards against a test that proves nothing: if the settings left the sound as it is, the
  // comparison above would also pass for a command that ignored its arguments. The first reference
  // render, already found equal to the command's, must therefore differ from one with the
  // defaults.
  if (std::memcmp(&c.settings, &kDefaults, sizeof kDefaults) != 0) {
    EXPECT_FALSE(renderHere(dir.file(names[0]), kDefaults, here.file("defaults.wav")) ==
                 test::readFile(here.file(names[0])))
        << "the settings of the case change the sound";
  }
}

// In the filters case both hum options are given and the later one, --hum50, wins, so the record
// has hum 50 on and hum 60 off. The last case has more files than jobs, so a job has to go on to a
// second file, with every module switched on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRenderSameBytes,
    ::testing::Values(SameBytesCase{"defaults", {}, kDefaults, kStereo16, 1, 1},
                      SameBytesCase{"noise reduction",
                                    {"--noise-reduction", "--threshold", "40", "--attenuation", "30"},
                                    record(40, 30, 54, 1, 0, 0, 0, 0, 0, 49, 49),
                                    kStereo16,
                                    1,
                                    1},
                      SameBytesCase{"pop removal on 8-bit mono",
                                    {"--pop", "--sensitivity", "20"},
                                    record(54, 0, 20, 0, 0, 0, 0, 0, 1, 49, 49),
                                    kMono8,
                                    1,
                                    1},
                      SameBytesCase{"filters and output levels",
                                    {"--filters", "--rumble", "--hum60", "--hum50", "--output-left", "10",
                                     "--output-right", "80"},
                                    record(54, 0, 54, 0, 1, 1, 1, 0, 0, 10, 80),
                                    kStereo16,
                                    1,
                                    1},
                      SameBytesCase{"everything, four files three at once",
                                    {"--noise-reduction", "--pop", "--filters", "--rumble", "--hum50",
                                     "--threshold", "60", "--attenuation", "20"},
                                    record(60, 20, 54, 1, 1, 1, 1, 0, 1, 49, 49),
                                    kStereo16,
                                    4,
                                    3}),
    test::ByName());

// ---------------------------------------------------------------------------

enum class Content { Good, NotRiff, NotPcm, NoData, Bits24, CutShort, Settings47, Settings48, ReadOnlySettings };

// Builds the bytes for each kind of file in the status table. The faulty ones have a single defect
// each, so the message that a row expects can only come from that defect.
Bytes contentOf(Content c) {
  WaveFormat f = kStereo16;
  switch (c) {
    case Content::Good: return goodWave();
    case Content::NotRiff: return Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '\n'};
    case Content::NotPcm: {
      f = makePcmFormat(44100, 2, 32);
      f.formatTag = 3;  // IEEE float, with its extra-size field
      // fmtPayload does not add the extra-size field, so it is appended here with the value 0.
      Bytes fmt = test::fmtPayload(f);
      test::putLe16(fmt, 0);
      return test::riffWave({test::chunk("fmt ", fmt), test::chunk("data", test::patternBytes(800))});
    }
    case Content::NoData: return test::riffWave({test::chunk("fmt ", test::fmtPayload(f))});
    case Content::Bits24:
      // The format started as 16-bit stereo, so the fields that depend on the sample size are set
      // along with it: 2 channels of 3 bytes make a block of 6, and the 1200 bytes of data are 200
      // whole frames.
      f.bitsPerSample = 24;
      f.blockAlign = 6;
      f.avgBytesPerSec = 44100 * 6;
      return test::pcmWave(f, test::patternBytes(1200));
    case Content::CutShort:
      // The chunk header announces 40000 bytes, but 3000 frames of 4 bytes are only 12000, as if
      // the file had ended too early.
      return test::riffWave(
          {test::chunk("fmt ", test::fmtPayload(f)), test::chunk("data", material(f, 3000), 40000)});
    case Content::Settings47: return Bytes(47, 0);
    case Content::Settings48:
    // Both kinds have the same bytes; the read-only one gets its permissions in the test, after it
    // has been written.
    case Content::ReadOnlySettings: return settingsBytes(kDefaults);
  }
  // Not reached for any enumerator, since each case returns; it gives the function a value on
  // every path.
  return {};
}

struct StatusCase {
  const char* name;
  std::vector<std::pair<std::string, Content>> files;  // made in the folder, with "out/"
  std::vector<std::string> args;
  // 0 when everything was done, 1 when at least one file was refused, failed or drew a warning
  // while the rest went on, and 2 when the command line or the settings file stopped the run
  // before any render.
  int status;
  // An exact count, so a message too many fails the test as well. A usage error takes three lines,
  // a problem with one file takes one.
  size_t errorLines;
  std::vector<std::string> errorParts;  // each somewhere on standard error
  // Includes files that were there before the run, so a refused output still appears in the list.
  std::vector<std::string> outputs;     // what "out/" holds afterwards
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class CliRenderStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CliRenderStatus, ExitsAndSaysWhy) {
  const StatusCase& c = GetParam();
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  // Holds the second input of the row in which two files share a name.
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  for (const auto& [name, content] : c.files) {
    test::writeFile(dir.file(name), contentOf(content));
    // Comes after the write, because the mode 0444 would keep an ordinary user from opening the
    // file to fill it.
    if (content == Content::ReadOnlySettings) ::chmod(dir.file(name).c_str(), 0444);
  }

  const CommandRun run = runRender(dir.path(), c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(linesOf(run.err).size(), c.errorLines) << run.err;
  for (const std::string& part : c.errorParts)
    EXPECT_NE(run.err.find(part), std::string::npos) << part << " in\n" << run.err;
  EXPECT_EQ(test::folderEntries(dir.file("out")), c.outputs);
}

using F = std::vector<std::pair<std::string, Content>>;

// A file that cannot be rendered does not stop the others: with bad.wav in the middle, a.wav and
// c.wav are still written and the status is 1. A cut-short input also gives 1, but its output is
// kept. Of two inputs with the same name the first on the line is rendered, even with two jobs,
// and the second is refused. --overwrite lifts the refusal of an existing file, but not that of a
// read-only one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRenderStatus,
    ::testing::Values(
        StatusCase{"all rendered",
                   F{{"a.wav", Content::Good}, {"b.wav", Content::Good}},
                   {"-d", "out", "a.wav", "b.wav"},
                   0,
                   0,
                   {},
                   {"a.wav", "b.wav"}},
        StatusCase{"a bad file among good ones",
                   F{{"a.wav", Content::Good}, {"bad.wav", Content::NotRiff}, {"c.wav", Content::Good}},
                   {"-j", "2", "-d", "out", "a.wav", "bad.wav", "c.wav"},
                   1,
                   1,
                   {"quellix-render: bad.wav: ", "(not a RIFF WAVE file)"},
                   {"a.wav", "c.wav"}},
        StatusCase{"missing input",
                   F{},
                   {"-o", "out/x.wav", "missing.wav"},
                   1,
                   1,
                   {"missing.wav: ", "No such file or directory"},
                   {}},
        StatusCase{"float, rendered as it is",
                   F{{"float.wav", Content::NotPcm}},
                   {"-d", "out", "float.wav"},
                   0,
                   0,
                   {},
                   {"float.wav"}},
        StatusCase{"no data chunk",
                   F{{"nodata.wav", Content::NoData}},
                   {"-d", "out", "nodata.wav"},
                   1,
                   1,
                   {"nodata.wav: ", "data chunk", "a chunk it needs is missing or cut off"},
                   {}},
        StatusCase{"24-bit, rendered as it is",
                   F{{"deep.wav", Content::Bits24}},
                   {"-d", "out", "deep.wav"},
                   0,
                   0,
                   {},
                   {"deep.wav"}},
        StatusCase{"cut short: kept with a warning",
                   F{{"cut.wav", Content::CutShort}},
                   {"-d", "out", "cut.wav"},
                   1,
                   1,
                   {"warning: cut.wav: ", "cut short"},
                   {"cut.wav"}},
        StatusCase{"an existing output is refused",
                   F{{"a.wav", Content::Good}, {"b.wav", Content::Good}, {"out/a.wav", Content::NotRiff}},
                   {"-d", "out", "a.wav", "b.wav"},
                   1,
                   1,
                   {"a.wav: the output out/a.wav exists (use --overwrite to replace it)"},
                   {"a.wav", "b.wav"}},
        StatusCase{"the input as its own output",
                   F{{"out/a.wav", Content::Good}},
                   {"-o", "out/a.wav", "out/a.wav"},
                   1,
                   1,
                   {"is the input itself (use --overwrite"},
                   {"a.wav"}},
        StatusCase{"usage error",
                   F{{"a.wav", Content::Good}},
                   {"-o", "out/x.wav", "a.wav", "a.wav"},
                   2,
                   3,
                   {"quellix-render: -o names the output of one input", "Usage: quellix-render"},
                   {}},
        StatusCase{"same name twice into one folder",
                   F{{"a.wav", Content::Good}, {"sub/a.wav", Content::Good}, {"b.wav", Content::Good}},
                   {"-j", "2", "-d", "out", "a.wav", "sub/a.wav", "b.wav"},
                   1,
                   1,
                   {"quellix-render: sub/a.wav: not rendered: two inputs are named 'a.wav' and a.wav is written "
                    "to out/a.wav"},
                   {"a.wav", "b.wav"}},
        StatusCase{"missing output folder",
                   F{{"a.wav", Content::Good}},
                   {"-d", "nowhere", "a.wav"},
                   2,
                   3,
                   {"-d nowhere: no such folder"},
                   {}},
        StatusCase{"settings file too short",
                   F{{"s.qlx", Content::Settings47}, {"a.wav", Content::Good}},
                   {"-s", "s.qlx", "-o", "out/a.wav", "a.wav"},
                   2,
                   1,
                   {"s.qlx: ", "holds 47 bytes"},
                   {}},
        StatusCase{"settings file missing",
                   F{{"a.wav", Content::Good}},
                   {"-s", "none.qlx", "-d", "out", "a.wav"},
                   2,
                   1,
                   {"none.qlx: ", "No such file or directory"},
                   {}},
        StatusCase{"saved settings do not replace a file",
                   F{{"out/s.qlx", Content::Settings48}},
                   {"--pop", "--save-settings", "out/s.qlx"},
                   1,
                   1,
                   {"out/s.qlx: exists (use --overwrite"},
                   {"s.qlx"}},
        StatusCase{"a read-only settings file is not replaced",
                   F{{"out/s.qlx", Content::ReadOnlySettings}},
                   {"--pop", "--overwrite", "--save-settings", "out/s.qlx"},
                   1,
                   1,
                   {"out/s.qlx: is read-only"},
                   {"s.qlx"}}),
    test::ByName());

// ---------------------------------------------------------------------------

// An existing output, the input itself among them, is replaced only with
// --overwrite, and then holds the new render.
TEST(CliRenderCommand, OverwriteReplacesOnlyWhenAsked) {
  test::TempDir dir;
  test::TempDir here;
  const Bytes source = goodWave();
  test::writeFile(dir.file("a.wav"), source);
  ASSERT_EQ(runRender(dir.path(), {"-o", "b.wav", "a.wav"}).status, 0);
  const Bytes plain = test::readFile(dir.file("b.wav"));

  // Asks for other settings than the first render, so that an output replaced in spite of the
  // refusal would have different bytes.
  const CommandRun refused = runRender(dir.path(), {"--pop", "-o", "b.wav", "a.wav"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(test::readFile(dir.file("b.wav")) == plain) << "left as it was";

  const SettingsRecord pop = record(54, 0, 54, 0, 0, 0, 0, 0, 1, 49, 49);
  EXPECT_EQ(runRender(dir.path(), {"--pop", "--overwrite", "-o", "b.wav", "a.wav"}).status, 0);
  EXPECT_TRUE(test::readFile(dir.file("b.wav")) == renderHere(dir.file("a.wav"), pop, here.file("b.wav")));

  // Must be computed before the next run, which replaces a.wav: afterwards the source of this
  // reference is gone.
  const Bytes inPlace = renderHere(dir.file("a.wav"), pop, here.file("a.wav"));
  EXPECT_EQ(runRender(dir.path(), {"--pop", "--overwrite", "-o", "a.wav", "a.wav"}).status, 0);
  EXPECT_TRUE(test::readFile(dir.file("a.wav")) == inPlace) << "the input replaced by its render";
  // Also shows that replacing a file leaves no temporary one beside it.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// Settings saved by the command are those it renders with, and a render
// from the saved file equals one from the same options.
TEST(CliRenderCommand, SavedSettingsRenderAsTheOptionsDid) {
  test::TempDir dir;
  test::TempDir here;
  test::writeFile(dir.file("a.wav"), goodWave(kMono8, 6000));
  // The right level comes before the left and the two differ, so a mix-up of the channels would
  // show in the saved record.
  const std::vector<std::string> options = {
      "--noise-reduction", "--threshold", "33", "--hum60", "--filters", "--output-right", "70",
      "--output-left",     "20"};
  std::vector<std::string> save = options;
  save.insert(save.end(), {"--save-settings", "s.qlx"});
  // No input and no output are given: saving the settings is enough work for a run.
  const CommandRun saved = runRender(dir.path(), save);
  ASSERT_EQ(saved.status, 0) << saved.err;
  const SettingsRecord expected = record(33, 0, 54, 1, 1, 0, 0, 1, 0, 20, 70);
  EXPECT_EQ(test::readFile(dir.file("s.qlx")), settingsBytes(expected));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.wav", "s.qlx"})) << "only the settings file was made";

  // Saved again through -s, with one more option, while rendering.
  const CommandRun both =
      runRender(dir.path(), {"-s", "s.qlx", "--pop", "--save-settings", "t.qlx", "-o", "b.wav", "a.wav"});
  ASSERT_EQ(both.status, 0) << both.err;
  // The second save is expected to hold the settings from the file plus the new option, not the
  // option over the defaults.
  SettingsRecord withPop = expected;
  withPop.popOn = 1;
  EXPECT_EQ(test::readFile(dir.file("t.qlx")), settingsBytes(withPop));
  EXPECT_TRUE(test::readFile(dir.file("b.wav")) ==
              renderHere(dir.file("a.wav"), withPop, here.file("b.wav")));

  std::vector<std::string> direct = options;
  direct.insert(direct.end(), {"--pop", "-o", "c.wav", "a.wav"});
  ASSERT_EQ(runRender(dir.path(), direct).status, 0);
  // Closes the circle: b.wav was made from the saved file plus --pop, c.wav from the same options
  // typed out.
  EXPECT_TRUE(test::readFile(dir.file("b.wav")) == test::readFile(dir.file("c.wav")));
}

// A path longer than the current file's field (259 characters) is read
// through a descriptor of its own.
TEST(CliRenderCommand, RendersAnInputWithALongPath) {
  test::TempDir dir;
  test::TempDir here;
  // Folder, slash and file name make 200 + 1 + 104 = 305 characters, over the limit even as a
  // relative path, while each single name stays under the 255 bytes that common file systems
  // allow.
  const std::string folder(200, 'f');
  const std::string input = folder + "/" + std::string(100, 'n') + ".wav";
  ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0700), 0);
  test::writeFile(dir.file(input), goodWave(kMono8, 5000));
  // renderHere opens its source as the current file, whose path field cannot hold the long path,
  // so the reference is made from the same samples under a short name.
  test::writeFile(here.file("short.wav"), goodWave(kMono8, 5000));
  const CommandRun run = runRender(dir.path(), {"--pop", "-o", "out.wav", input});
  EXPECT_EQ(run.status, 0) << run.err;
  const SettingsRecord pop = record(54, 0, 54, 0, 0, 0, 0, 0, 1, 49, 49);
  EXPECT_TRUE(test::readFile(dir.file("out.wav")) ==
              renderHere(here.file("short.wav"), pop, here.file("out.wav")));
}

// Interrupted while it writes, the command leaves no temporary file behind.
// It is stopped as soon as its temporary file is seen, so the signal comes
// in the middle of the render however fast the machine.
TEST(CliRenderCommand, AnInterruptedRenderLeavesNothingBehind) {
  test::TempDir dir;
  // A minute of stereo, about 10.6 MB of samples, so that the render lasts long enough to be
  // caught at work.
  test::writeFile(dir.file("long.wav"), goodWave(kStereo16, 44100 * 60));
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  bool caught = false;
  const CommandRun run =
      runRender(dir.path(), {"--noise-reduction", "--attenuation", "20", "--pop", "-d", "out", "long.wav"},
                test::withWhileRunning([&](pid_t pid) {
                  // Looks at the folder without sleeping, so as not to miss a short-lived file.
                  // The bound ends the loop if the command never creates one.
                  for (int i = 0; i < 2000000 && !caught; ++i) {
                    const auto names = test::folderEntries(dir.file("out"));
                    if (names.empty()) continue;
                    ::kill(pid, SIGSTOP);
                    // The render may have finished between the first look and the stop. With the
                    // process halted the folder is read again, and if only the finished long.wav
                    // is there, the moment was missed.
                    caught = test::folderEntries(dir.file("out")) != std::vector<std::string>{"long.wav"};
                    // The loop is left whether or not the moment was caught. The SIGTERM that
                    // follows stays pending while the process is stopped and takes effect with
                    // SIGCONT, so the process is not left halted.
                    break;
                  }
                  ::kill(pid, SIGTERM);
                  ::kill(pid, SIGCONT);
                }));
  // Skipped, not failed, because the run then says nothing about an interruption.
  if (!caught) GTEST_SKIP() << "the render ended before its temporary file was seen";
  EXPECT_EQ(run.status, 128 + SIGTERM);
  // Neither the temporary file nor a partial long.wav may remain.
  EXPECT_EQ(test::folderEntries(dir.file("out")), std::vector<std::string>{});
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
}

// ---------------------------------------------------------------------------

// Disks that fill up or are read-only, under a settings save and a render in
// one run: each is refused with its reason, the others go on, nothing in the
// output folder changes (no temporary file is left), and once the disk is
// fine again the same run saves both. "out" is a small disk of the test's
// own (skipped where the process may not mount one), or a folder written
// under a file size limit.
enum class Disk { SizeLimit, Full, ReadOnly };

struct DiskCase {
  const char* name;
  Disk disk;
  bool replacing;  // the outputs exist (and --overwrite replaces them), else they are new
  std::vector<std::string> errorParts;
};
void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class CliRenderDisk : public ::testing::TestWithParam<DiskCase> {};

// Goes through five stages: prepare the folder, break the disk, run the command and check both
// refusals, repair the disk, and run the same arguments again. The second run shows that the
// failures came from the disk alone and that the first left nothing in the way.
TEST_P(CliRenderDisk, RefusesWithTheReasonAndLosesNothing) {
  const DiskCase& c = GetParam();
  test::TempDir dir;
  test::TempDir here;
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  test::writeFile(dir.file("a.wav"), goodWave(kStereo16, 30000));  // 120 KB
  // Declared after dir and so destroyed before it: the disk mounted on "out" has to go before the
  // folder that contains it is removed.
  std::unique_ptr<test::SmallDisk> disk;
  if (c.disk != Disk::SizeLimit) {
    // Room for the render once it is free again.
    disk = std::make_unique<test::SmallDisk>(out, 512 * 1024);
    if (!disk->mounted()) GTEST_SKIP() << disk->whyNot();
  }
  // Bytes that no render would produce, so an output that was touched can be told from the old
  // one.
  const Bytes oldWave = test::patternBytes(700, 5);
  const Bytes oldSettings = settingsBytes(kDefaults);
  // The old outputs have to be in place before the disk is filled or made read-only, since they
  // could not be written afterwards.
  if (c.replacing) {
    test::writeFile(out + "/a.wav", oldWave);
    test::writeFile(out + "/s.qlx", oldSettings);
  }
  if (c.disk == Disk::Full) {
    // Whatever room is left goes to a file of its own.
    const int fd = ::open((out + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const Bytes block(4096, 0);
    // A short write still counts as progress, so the loop goes on until a write fails and no
    // partly free block is left.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // Confirms that the writing stopped because the disk is full and not for some other reason.
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  if (c.disk == Disk::ReadOnly) {
    ASSERT_TRUE(disk->makeReadOnly());
  }
  // Taken after the disk was prepared, so it includes the filler and the old outputs where there
  // are any.
  const auto before = test::folderEntries(out);

  // --overwrite is given for new files too, so an existing output is never the reason for a
  // refusal and the same arguments serve for the second run.
  const std::vector<std::string> args = {"--pop",       "--overwrite", "--save-settings", "out/s.qlx",
                                         "-o",          "out/a.wav",   "a.wav"};
  // Standard error through a pipe: no file size limit applies to it.
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  CommandRun run;
  {
    // Lives only inside this block, so the limit no longer applies to the second run or to the
    // reference render. Its value has to be too small even for the settings file, whose write is
    // expected to fail as well.
    std::unique_ptr<test::FileSizeLimit> limit;
    if (c.disk == Disk::SizeLimit) limit = std::make_unique<test::FileSizeLimit>(40);
    run = runRender(dir.path(), args, test::withStderrTo(pipeFds[1]));
  }
  ::close(pipeFds[1]);
  // The test's own write end is closed first, because reading to the end of a pipe finishes only
  // when no write end is open.
  const std::string err = contentsOf(pipeFds[0]);
  ::close(pipeFds[0]);
  EXPECT_EQ(run.status, 1) << err;
  // One line for the settings file and one for the render, so the first failure did not keep the
  // second job from being tried.
  EXPECT_EQ(linesOf(err).size(), 2u) << err;
  for (const std::string& part : c.errorParts) EXPECT_NE(err.find(part), std::string::npos) << part << " in\n" << err;
  EXPECT_EQ(test::folderEntries(out), before);
  if (c.replacing) {
    EXPECT_EQ(test::readFile(out + "/a.wav"), oldWave);
    EXPECT_EQ(test::readFile(out + "/s.qlx"), oldSettings);
  }

  // The file size limit needs no repair here, as it ended with its block.
  if (c.disk == Disk::Full) {
    ASSERT_EQ(::unlink((out + "/filler").c_str()), 0);
  } else if (c.disk == Disk::ReadOnly) {
    ASSERT_TRUE(disk->makeWritable());
  }
  const CommandRun again = runRender(dir.path(), args);
  EXPECT_EQ(again.status, 0) << again.err;
  const SettingsRecord pop = record(54, 0, 54, 0, 0, 0, 0, 0, 1, 49, 49);
  EXPECT_EQ(test::readFile(out + "/s.qlx"), settingsBytes(pop));
  EXPECT_TRUE(test::readFile(out + "/a.wav") == renderHere(dir.file("a.wav"), pop, here.file("a.wav")));
  // The filler is gone, and nothing but the two outputs may remain, in every case.
  EXPECT_EQ(test::folderEntries(out), (std::vector<std::string>{"a.wav", "s.qlx"}));
}

// On a read-only disk the message depends on what is there: new files fail when a file is to be
// created in the folder, while existing ones are reported as read-only and left as they are. A
// full disk gives the same reason in both situations.
INSTANTIATE_TEST_SUITE_P(
    Disks, CliRenderDisk,
    ::testing::Values(
        DiskCase{"file size limit", Disk::SizeLimit, true,
                 {"out/s.qlx: cannot write the settings file: the file would be larger than this "
                  "system allows (File too large)",
                  "quellix-render: a.wav: Writing out/a.wav failed: the file would be larger than "
                  "this system allows (File too large)."}},
        DiskCase{"full disk, new files", Disk::Full, false,
                 {"out/s.qlx: cannot write the settings file: the disk is full (No space left on device)",
                  "quellix-render: a.wav: Writing out/a.wav failed: the disk is full (No space left "
                  "on device)."}},
        DiskCase{"full disk, replacing", Disk::Full, true,
                 {"out/s.qlx: cannot write the settings file: the disk is full",
                  "Writing out/a.wav failed: the disk is full"}},
        DiskCase{"read-only disk, new files", Disk::ReadOnly, false,
                 {"out/s.qlx: cannot create a file in the folder out: the disk is read-only "
                  "(Read-only file system)",
                  "quellix-render: a.wav: Cannot create a file in the folder out: the disk is "
                  "read-only (Read-only file system)."}},
        DiskCase{"read-only disk, replacing", Disk::ReadOnly, true,
                 {"out/s.qlx: is read-only: it was left as it is",
                  "quellix-render: a.wav: out/a.wav is read-only: it was left as it is."}}),
    test::ByName());

// ---------------------------------------------------------------------------

// Standard error on a pseudo-terminal: bars and a summary, unless --quiet.
struct TerminalCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> parts;  // on the terminal
  // Needed besides parts, because an empty list of parts would let any output pass.
  bool silent;
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class CliRenderTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(CliRenderTerminal, ShowsProgress) {
  const TerminalCase& c = GetParam();
  test::TempDir dir;
  // The frame counts decide the durations expected below: 60000 / 44100 gives 1.4 s, 50000 / 44100
  // gives 1.1 s, and together they make 2.5 s.
  test::writeFile(dir.file("a.wav"), goodWave(kStereo16, 60000));
  test::writeFile(dir.file("b.wav"), goodWave(kStereo16, 50000));
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);

  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The other end can be opened only after grantpt and unlockpt, so this order matters.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  // Small outputs: the terminal's buffer holds them while the command runs.
  const CommandRun run = runRender(dir.path(), c.args, test::withStderrTo(terminal));
  ::close(terminal);
  std::string shown;
  char buffer[4096];
  // Ends when read fails: with the last descriptor of the terminal side closed, Linux reports an
  // error on the master once the buffered output is used up. Were that side still open here, the
  // read would block.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<size_t>(n));
  ::close(master);

  EXPECT_EQ(run.status, 0);
  if (c.silent) {
    EXPECT_EQ(shown, "");
  }
  for (const std::string& part : c.parts)
    EXPECT_NE(shown.find(part), std::string::npos) << part << " in\n" << shown;
}

// The parts leave out what depends on the speed of the machine, such as the elapsed time after "s
// of audio in". The escape sequence in the second case shows that the bars are redrawn in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRenderTerminal,
    ::testing::Values(TerminalCase{"one file",
                                   {"--pop", "-o", "out/a.wav", "a.wav"},
                                   {"  0% [....................]", "a.wav", "done  1.4 s of audio in "},
                                   false},
                      TerminalCase{
                          "two files at once",
                          {"--noise-reduction", "-j", "2", "-d", "out", "a.wav", "b.wav"},
                          {"\x1b[", "of 2 files done", "done  1.4 s of audio", "done  1.1 s of audio",
                           "2 files: 2 rendered, 0 failed; 2.5 s of audio in "},
                          false},
                      TerminalCase{"quiet", {"-q", "-d", "out", "a.wav", "b.wav"}, {}, true}),
    test::ByName());

}  // namespace
}  // namespace quellix
