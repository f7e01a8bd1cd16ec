/*
 * Checks how a command line becomes options and settings, without running the command or opening a
 * file. Four table-driven groups call parseOptions: one passes the recorded changes on to
 * resolveSettings, one derives the output path of each input, one looks for parts of error
 * messages, and a short loop covers --help and --version. The settings group supplies the record
 * that a settings file would hold, so order and clamping can be tested in memory. A further test
 * ties the default settings to those of a newly made Processor, so the two cannot drift apart
 * unnoticed.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

#include "engine/processor.h"
#include "engine/settings.h"
#include "tests/audio/file_test_support.h"

namespace quellix::cli {
namespace {

// Field order of the settings file: threshold, attenuation, sensitivity,
// noise reduction, filters, rumble, hum 50, hum 60, pop, output left, right.
SettingsRecord record(int32_t t, int32_t a, int32_t s, int32_t nr, int32_t f, int32_t r, int32_t h50,
                      int32_t h60, int32_t pop, int32_t left, int32_t right) {
  // The twelfth member is not among the parameters and is 0 in every record built here.
  return SettingsRecord{t, a, s, nr, f, r, h50, h60, pop, left, right, 0};
}

// Turns a record into one line of numbers, so a failed comparison shows both records in full and
// the differing field can be found by its position.
std::string describe(const SettingsRecord& r) {
  std::string text;
  for (auto field : kSettingsRecordFields) text += std::to_string(r.*field) + " ";
  return text;
}

// Written out as numbers instead of taken from defaultSettings(), so a changed default fails a
// test here and has to be changed on purpose.
const SettingsRecord kDefaults = record(54, 0, 54, 0, 0, 0, 0, 0, 0, 49, 49);
// Differs from kDefaults in every listed field except hum 60, so a field that was not taken over
// from the file shows up as its default.
const SettingsRecord kFile = record(10, 20, 30, 1, 1, 1, 1, 0, 1, 40, 60);

struct SettingsCase {
  const char* name;
  std::vector<std::string> args;       // before "-o out.wav in.wav"; "-s f.qlx" with a file
  std::optional<SettingsRecord> file;  // the record read from f.qlx
  SettingsRecord expected;
};
// GoogleTest finds this by its name and argument type and uses it to print the parameter; the case
// name stands in for the whole struct.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class CliOptionsSettings : public ::testing::TestWithParam<SettingsCase> {};

// Defaults, then the file, then the options left to right; -s may stand
// anywhere on the line and is still applied before every option.
TEST_P(CliOptionsSettings, ResolveInOrder) {
  const SettingsCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-o", "out.wav", "in.wav"});
  const ParseResult r = parseOptions(args);
  ASSERT_EQ(r.error, "");
  // The parser only notes the name of the settings file. Nothing called f.qlx has to exist, since
  // the record comes from the case.
  EXPECT_EQ(r.options.settingsFile, c.file ? "f.qlx" : "");
  // A null pointer stands for no settings file, and the changes then apply directly to the
  // defaults. The changes are kept apart from the file's record until this call, which is what
  // lets -s stand after the options that override it.
  const SettingsRecord got = resolveSettings(c.file ? &*c.file : nullptr, r.options.changes);
  EXPECT_EQ(describe(got), describe(c.expected));
}

// The clamping row has a range for each kind of field: positions end at 109, so 200 and 110 both
// become 109 and -5 becomes 0, while output levels end at 99, so 100 becomes 99. Switches are not
// normalised: noise reduction 7 stays 7. The hum rows fix another rule: an option that switches
// one hum filter on switches the other off, one that switches it off leaves the other alone, and a
// file with both on keeps both until a hum option turns one on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionsSettings,
    ::testing::Values(
        SettingsCase{"defaults", {}, {}, kDefaults},
        SettingsCase{"every option",
                     {"--noise-reduction", "--threshold", "30", "--attenuation=12", "--pop", "--sensitivity",
                      "0", "--filters", "--rumble", "--hum60", "--output-left", "0", "--output-right=99"},
                     {},
                     record(30, 12, 0, 1, 1, 1, 0, 1, 1, 0, 99)},
        SettingsCase{"file alone", {"-s", "f.qlx"}, kFile, kFile},
        SettingsCase{"options over the file wherever -s stands",
                     {"--threshold", "70", "-s", "f.qlx", "--pop=off", "--hum50=off"},
                     kFile,
                     record(70, 20, 30, 1, 1, 1, 0, 0, 0, 40, 60)},
        SettingsCase{"file positions clamped, switches kept",
                     {"--settings=f.qlx"},
                     record(-5, 200, 110, 7, 0, 0, 0, 0, 0, -1, 100),
                     record(0, 109, 109, 7, 0, 0, 0, 0, 0, 0, 99)},
        SettingsCase{"the last of one setting wins",
                     {"--threshold", "10", "--pop", "--threshold=20", "--pop=off", "--filters=on"},
                     {},
                     record(20, 0, 54, 0, 1, 0, 0, 0, 0, 49, 49)},
        SettingsCase{"hum 60 after 50 switches 50 off",
                     {"--hum50", "--hum60"},
                     {},
                     record(54, 0, 54, 0, 0, 0, 0, 1, 0, 49, 49)},
        SettingsCase{"hum 50 after 60 switches 60 off",
                     {"--hum60=on", "--hum50"},
                     {},
                     record(54, 0, 54, 0, 0, 0, 1, 0, 0, 49, 49)},
        SettingsCase{"switching hum off leaves the other",
                     {"--hum50", "--hum60=off"},
                     {},
                     record(54, 0, 54, 0, 0, 0, 1, 0, 0, 49, 49)},
        SettingsCase{"a file with both hums keeps them",
                     {"-sf.qlx"},
                     record(54, 0, 54, 0, 1, 0, 1, 1, 0, 49, 49),
                     record(54, 0, 54, 0, 1, 0, 1, 1, 0, 49, 49)},
        SettingsCase{"a hum option settles a file with both",
                     {"--hum50", "-s", "f.qlx"},
                     record(54, 0, 54, 0, 1, 0, 1, 1, 0, 49, 49),
                     record(54, 0, 54, 0, 1, 0, 1, 0, 0, 49, 49)}),
    test::ByName());

// The tool starts where a freshly started program does.
TEST(CliOptions, DefaultsAreThoseOfANewProcessor) {
  auto processor = std::make_unique<Processor>();
  PanelSettings panel;
  SettingsRecord fresh;
  // Reads the settings back from a processor and panel that nothing has touched since their
  // construction.
  CollectSettings(*processor, panel, &fresh);
  EXPECT_EQ(describe(defaultSettings()), describe(fresh));
  // The second comparison also ties the numbers in kDefaults to the code, so the expected records
  // built on them rest on checked values.
  EXPECT_EQ(describe(defaultSettings()), describe(kDefaults));
}

struct LayoutCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  // 0 when the line has no -j or --jobs; an explicit 0 is an error, so the value cannot be
  // mistaken for a request.
  int jobs;
  bool quiet, overwrite;
  std::string settingsFile, saveSettings;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class CliOptionsLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CliOptionsLayout, Parses) {
  const LayoutCase& c = GetParam();
  // The arguments are used as they stand, unlike in the settings cases, because here the place of
  // inputs and outputs on the line is what is tested.
  const ParseResult r = parseOptions(c.args);
  ASSERT_EQ(r.error, "");
  const Options& o = r.options;
  EXPECT_EQ(o.inputs, c.inputs);
  std::vector<std::string> outputs;
  // Output paths are not stored in the options but worked out per input, so they are collected
  // here to compare them in one go. Without inputs the list stays empty, as the row that only
  // saves settings expects.
  for (size_t i = 0; i < o.inputs.size(); ++i) outputs.push_back(outputPathFor(o, i));
  EXPECT_EQ(outputs, c.outputs);
  EXPECT_EQ(o.jobs, c.jobs);
  EXPECT_EQ(o.quiet, c.quiet);
  EXPECT_EQ(o.overwrite, c.overwrite);
  EXPECT_EQ(o.settingsFile, c.settingsFile);
  EXPECT_EQ(o.saveSettings, c.saveSettings);
}

// With -d only the last part of an input's path is kept: a/x.wav goes to clean/x.wav, and a folder
// given as "out/" does not get a second slash. In "-qj3" the q takes no value, so parsing goes on
// to j, which takes the rest, 3, as its value. After "--" a leading dash no longer marks an
// option, so "-in.wav" is an input. An input and an output may both be missing when
// --save-settings gives the command something to do.
INSTANTIATE_TEST_SUITE_P(Cases, CliOptionsLayout,
                         ::testing::Values(LayoutCase{"one input to a file",
                                                      {"in.wav", "-o", "out.wav"},
                                                      {"in.wav"},
                                                      {"out.wav"},
                                                      0,
                                                      false,
                                                      false,
                                                      "",
                                                      ""},
                                           LayoutCase{"inputs into a folder",
                                                      {"-d", "clean", "a/x.wav", "--jobs", "2", "y.wav",
                                                       "--overwrite", "--quiet"},
                                                      {"a/x.wav", "y.wav"},
                                                      {"clean/x.wav", "clean/y.wav"},
                                                      2,
                                                      true,
                                                      true,
                                                      "",
                                                      ""},
                                           LayoutCase{"folder with a slash",
                                                      {"--output-dir=out/", "/abs/z.wav"},
                                                      {"/abs/z.wav"},
                                                      {"out/z.wav"},
                                                      0,
                                                      false,
                                                      false,
                                                      "",
                                                      ""},
                                           LayoutCase{"bundled short options",
                                                      {"-qj3", "-oout.wav", "-sa.qlx", "in.wav"},
                                                      {"in.wav"},
                                                      {"out.wav"},
                                                      3,
                                                      true,
                                                      false,
                                                      "a.qlx",
                                                      ""},
                                           LayoutCase{"inputs after --",
                                                      {"-o", "o.wav", "--", "-in.wav"},
                                                      {"-in.wav"},
                                                      {"o.wav"},
                                                      0,
                                                      false,
                                                      false,
                                                      "",
                                                      ""},
                                           LayoutCase{"settings file only",
                                                      {"--pop", "--save-settings", "p.qlx"},
                                                      {},
                                                      {},
                                                      0,
                                                      false,
                                                      false,
                                                      "",
                                                      "p.qlx"},
                                           LayoutCase{"input may be its own output",
                                                      {"--overwrite", "-o", "in.wav", "in.wav"},
                                                      {"in.wav"},
                                                      {"in.wav"},
                                                      0,
                                                      false,
                                                      true,
                                                      "",
                                                      ""}),
                         test::ByName());

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  // Must not be empty, since an empty text is found in any error, even in none.
  const char* message;  // part of the error
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CliOptionsErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CliOptionsErrors, AreReported) {
  const ErrorCase& c = GetParam();
  const ParseResult r = parseOptions(c.args);
  // A line that parses without an error fails here too, because no message part can be found in an
  // empty string.
  EXPECT_NE(r.error.find(c.message), std::string::npos) << "error: " << r.error;
}

// The out-of-range values sit right at the edge: 110 is the first above the positions' 109, 100
// the first above the output levels' 99, and 0 the first below one job. Apart from the rows about
// inputs and outputs themselves, nearly every line also carries an output and an input, so that
// the option in question is the thing to complain about. The last row is the counterpart of
// HelpStopsTheParse: an error that comes before --help is still reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionsErrors,
    ::testing::Values(
        ErrorCase{"unknown long option", {"--bogus", "-o", "o", "i"}, "unknown option '--bogus'"},
        ErrorCase{"unknown short option", {"-x", "-o", "o", "i"}, "unknown option '-x'"},
        ErrorCase{"threshold too high",
                  {"--threshold", "110", "-o", "o", "i"},
                  "--threshold: '110' is not a position from 0 to 109"},
        ErrorCase{"negative attenuation",
                  {"--attenuation=-1", "-o", "o", "i"},
                  "'-1' is not a position from 0 to 109"},
        ErrorCase{"output level too high",
                  {"--output-right", "100", "-o", "o", "i"},
                  "'100' is not a position from 0 to 99"},
        ErrorCase{"position not a number", {"--sensitivity", "5x", "-o", "o", "i"}, "'5x' is not a position"},
        ErrorCase{"empty position", {"--threshold=", "-o", "o", "i"}, "'' is not a position"},
        ErrorCase{
            "value missing at the end", {"-o", "o", "i", "--threshold"}, "--threshold needs a value (POS)"},
        ErrorCase{"short value missing", {"i", "-o"}, "-o needs a value (FILE)"},
        ErrorCase{"switch value", {"--pop=yes", "-o", "o", "i"}, "--pop: 'yes' is neither on nor off"},
        ErrorCase{"flag with a value", {"--overwrite=1", "-o", "o", "i"}, "--overwrite takes no value"},
        ErrorCase{"no jobs", {"-j", "0", "-o", "o", "i"}, "-j: '0' is not a number of jobs from 1 to 1024"},
        ErrorCase{"too many jobs", {"--jobs=5000", "-o", "o", "i"}, "'5000' is not a number of jobs"},
        ErrorCase{"no input", {"-o", "o"}, "no input file given"},
        ErrorCase{"no output", {"i.wav"}, "no output given"},
        ErrorCase{"both -o and -d", {"-o", "o", "-d", "d", "i"}, "-o and -d cannot be used together"},
        ErrorCase{"-o with two inputs",
                  {"-o", "o", "a", "b"},
                  "-o names the output of one input; for 2 inputs use -d DIR"},
        ErrorCase{"an error before --help", {"--bogus", "--help"}, "unknown option"}),
    test::ByName());

// --help and --version end the parse: nothing after them is looked at.
TEST(CliOptions, HelpStopsTheParse) {
  // None of these lines names an input or an output, so the checks for missing ones must be
  // skipped as well. "-qh" shows that help is also recognised inside a bundle of short options.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--help", "--bogus"}, {"-qh"}, {"--version", "-x"}}) {
    const ParseResult r = parseOptions(args);
    EXPECT_EQ(r.error, "") << args[0];
    EXPECT_TRUE(r.options.help || r.options.version) << args[0];
  }
}

}  // namespace
}  // namespace quellix::cli
