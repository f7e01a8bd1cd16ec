// quellix-render's --method and --preset: parsing, and what the command
// makes of them (the settings it saves).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/settings_file.h"
#include "cli/options.h"
#include "engine/processor.h"
#include "tests/audio/file_test_support.h"

namespace quellix::cli {
namespace {

// Every row gets the same output and input appended, so a valid row cannot fail for lack of them.
// The parsed fields are compared only where no error is expected, so the method and preset in the
// other rows are not checked.
TEST(CliMethodOptions, ParseTheMethodAndThePresetName) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: valid
    // Stays -1 when the line has no --method, also when it names a preset: parsing does not fill
    // in the method a preset carries.
    int32_t method;
    std::string preset;
  };
  const Case cases[] = {
      {{"--method", "adaptive"}, "", kMethodAdaptive, ""},
      {{"--method=classic"}, "", kMethodClassic, ""},
      {{}, "", -1, ""},
      {{"--preset", "restore-50"}, "", -1, "restore-50"},
      {{"--method", "best"}, "--method: 'best' is neither classic nor adaptive", -1, ""},
      {{"--preset", "../hiss"}, "--preset: '../hiss' is not a preset name", -1, ""},
      {{"--preset", ""}, "--preset: '' is not a preset name", -1, ""},
      {{"--preset", "hiss", "-s", "a.qlx"}, "-s and --preset cannot be used together", -1, "hiss"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out.wav", "in.wav"});
    const ParseResult r = parseOptions(args);
    // Read after the insert, so the row without arguments of its own still has a first element,
    // "-o".
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(r.options.method, c.method);
      EXPECT_EQ(r.options.preset, c.preset);
    }
  }
}

// Runs the command through the shell and gives its exit status, or -1 when the shell did not exit
// normally, which matches no status in the table.
int run(const std::string& command) {
  const int status = std::system((command + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shipped presets are found beside the command (in the build tree as
// installed) and carry the adaptive method; --method overrides it.
TEST(CliMethodOptions, PresetsLoadBesideTheCommandAndMethodOverridesThem) {
  test::TempDir dir;
  const std::string render = QUELLIX_RENDER_PATH;
  struct Case {
    std::string args;
    int status;
    size_t bytes;  // of the saved settings; 0: none saved
    MethodSettings methods;
    int32_t noiseReductionOn, popOn, hum50On, hum60On;
  };
  const Case cases[] = {
      {"--preset hiss", 0, kSettingsFileMaxSize, {1, 1, 1}, 1, 0, 0, 0},
      {"--preset restore-60", 0, kSettingsFileMaxSize, {1, 1, 1}, 1, 1, 0, 1},
      {"--preset hum-50 --method classic", 0, kSettingsFileSize, {0, 0, 0}, 0, 0, 1, 0},
      {"--method adaptive --pop", 0, kSettingsFileMaxSize, {1, 1, 1}, 0, 1, 0, 0},
      {"--preset no-such-preset", 2, 0, {}, 0, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // A new name for each row (s0.qlx, s1.qlx and so on), so no save meets a file left by an
    // earlier row.
    const std::string saved = dir.file("s" + std::to_string(n++) + ".qlx");
    EXPECT_EQ(run(render + " " + c.args + " --save-settings " + saved), c.status);
    if (c.bytes == 0) continue;
    EXPECT_EQ(test::readFile(saved).size(), c.bytes);
    SettingsRecord record;
    MethodSettings methods;
    // Stops the test on a read error, because record and methods have no initial values and the
    // comparisons below would read them unset.
    ASSERT_EQ(readSettingsFile(saved, &record, &methods), "");
    EXPECT_EQ(methods.noiseReduction, c.methods.noiseReduction);
    EXPECT_EQ(methods.pop, c.methods.pop);
    EXPECT_EQ(methods.filters, c.methods.filters);
    EXPECT_EQ(record.noiseReductionOn, c.noiseReductionOn);
    EXPECT_EQ(record.popOn, c.popOn);
    EXPECT_EQ(record.hum50On, c.hum50On);
    EXPECT_EQ(record.hum60On, c.hum60On);
  }
}

}  // namespace
}  // namespace quellix::cli
