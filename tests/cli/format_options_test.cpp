// The format, pipe and switch-word rows of quellix-render's option table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace quellix::cli {
namespace {

// Hands argument vectors straight to parseOptions and inspects the ParseResult, so no file is
// opened and no process started. Each test walks a local table; a valid row must leave error
// empty, and a refused one must give its message. The fields of r.options are looked at only after
// the error is known to be empty.
TEST(CliFormatOptions, BitsNameEachSampleFormat) {
  struct Case {
    const char* value;
    SampleFormat want;
  };
  const Case cases[] = {{"8", intSamples(8)},         {"16", intSamples(16)},       {"24", intSamples(24)},
                        {"32", intSamples(32)},       {"float", floatSamples(32)}, {"float64", floatSamples(64)}};
  for (const Case& c : cases) {
    // Both spellings, --bits 24 and --bits=24, must give the same field, since a value option
    // takes its value either way.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bits", c.value, "-o", "o.wav", "i.wav"},
                                                 std::vector<std::string>{std::string("--bits=") + c.value, "-o",
                                                                          "o.wav", "i.wav"}}) {
      const ParseResult r = parseOptions(args);
      ASSERT_EQ(r.error, "") << args[0];
      EXPECT_TRUE(r.options.changeBits) << args[0];
      EXPECT_EQ(r.options.bits, c.want) << args[0];
    }
  }
  // 20 is a number but no row of the table above, so the message has to quote it and list every
  // accepted word.
  const ParseResult bad = parseOptions({"--bits", "20", "-o", "o.wav", "i.wav"});
  EXPECT_EQ(bad.error, "--bits: '20' is not one of 8|16|24|32|float|float64");
}

TEST(CliFormatOptions, DitherAndMetadataAreKeptUnlessTurnedOff) {
  struct Case {
    std::vector<std::string> args;
    bool dither, metadata;
  };
  const Case cases[] = {
      {{"-o", "o.wav", "i.wav"}, true, true},
      {{"--no-dither", "-o", "o.wav", "i.wav"}, false, true},
      {{"--strip-metadata", "-o", "o.wav", "i.wav"}, true, false},
      {{"-o", "o.wav", "-"}, true, true},
      {{"-o", "-", "i.wav"}, true, true},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseOptions(c.args);
    ASSERT_EQ(r.error, "") << c.args[0];
    // The options store the negative, so each flag is turned round before it is compared.
    EXPECT_EQ(!r.options.noDither, c.dither) << c.args[0];
    EXPECT_EQ(!r.options.stripMetadata, c.metadata) << c.args[0];
  }
}

TEST(CliFormatOptions, StreamsAndSwitchWordsAreCheckedWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "" when valid
  };
  // A row with two '-' inputs also lacks -o, so it fixes which of the two messages wins.
  const Case cases[] = {
      {{"--pop", "on", "-o", "o.wav", "i.wav"}, "--pop on: a switch takes its value attached, as --pop=on"},
      {{"--filters", "off", "-o", "o.wav", "i.wav"}, "--filters off: a switch takes its value attached, as --filters=off"},
      {{"--pop=on", "-o", "o.wav", "i.wav"}, ""},
      {{"--pop", "-o", "o.wav", "i.wav"}, ""},
      {{"-d", "out", "-", "-"}, "standard input ('-') can be read only once"},
      {{"-d", "out", "-"}, "standard input ('-') needs its output named with -o"},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseOptions(c.args);
    if (*c.error == 0) {
      EXPECT_EQ(r.error, "") << c.args[0];
    } else {
      // rfind from position 0 matches only at the start, so an error may go on after the expected
      // words.
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
  }
}

}  // namespace
}  // namespace quellix::cli
