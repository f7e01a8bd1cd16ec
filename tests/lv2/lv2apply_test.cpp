// The same result in another host: lilv's lv2apply (one frame per run(), no
// features) applies the plug-in to a 16-bit file with the settings that
// quellix-render is given, and its output is quellix-render's delayed by the
// reported latency, sample for sample.
//
// How the two paths relate: libsndfile hands the host s / 32768 for a
// 16-bit sample s, which the plug-in turns back into s, so the engine sees
// the render's PCM and its output y is the render's sample r as r / 32768.
// A float output file holds y itself (r = y * 32768 exactly); a 16-bit
// output file holds what libsndfile makes of y, lrintf(y * 32767).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/processor.h"
#include "engine/wave_format.h"
#include "engine/panel_controls.h"
#include "tests/audio/file_test_support.h"
#include "tests/lv2/chain_reference.h"

extern char** environ;

namespace quellix::test {
namespace {

constexpr uint16_t kFloatTag = 3;  // WAVE_FORMAT_IEEE_FLOAT

// Runs `args` with the environment and `extraEnv` ("NAME=value", names not
// already set), its output into `log`; the exit status, or -1.
int runCommand(const std::vector<std::string>& args, const std::string& log,
               const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// lv2apply is not built with the sanitizers that a sanitized build of the
// plug-in needs in the process: their runtimes are preloaded.
std::vector<std::string> lv2applyEnvironment() {
#ifdef QUELLIX_SANITIZER_PRELOAD
  return {"LD_PRELOAD=" QUELLIX_SANITIZER_PRELOAD};
#else
  return {};
#endif
}

std::string logText(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

// The payload of the "data" chunk of a RIFF WAVE file; empty when absent.
Bytes dataChunk(const Bytes& file) {
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t(file[at + 7]) << 24;
    if (std::memcmp(&file[at], "data", 4) == 0) {
      return Bytes(file.begin() + at + 8, file.begin() + std::min<size_t>(file.size(), at + 8 + size));
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<int16_t> pcm16Of(const Bytes& data) {
  std::vector<int16_t> s(data.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return s;
}

std::vector<float> floatsOf(const Bytes& data) {
  std::vector<float> s(data.size() / 4);
  std::memcpy(s.data(), data.data(), s.size() * 4);
  return s;
}

Bytes sourceWave(const Planar& in, bool asFloat) {
  const auto channels = static_cast<uint16_t>(in.size());
  WaveFormat f = makePcmFormat(kLv2Rate, channels, asFloat ? 32 : 16);
  if (asFloat) f.formatTag = kFloatTag;
  Bytes data;
  for (size_t i = 0; i < in[0].size(); ++i) {
    for (const auto& channel : in) {
      if (asFloat) {
        uint32_t bits;
        std::memcpy(&bits, &channel[i], 4);
        putLe32(data, bits);
      } else {
        putLe16(data, static_cast<uint16_t>(static_cast<int16_t>(channel[i] * 32768.0f)));
      }
    }
  }
  return pcmWave(f, data);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// lv2apply's -c options for the settings quellix-render gets from `r`.
std::vector<std::string> controlOptions(const SettingsRecord& r, bool stereo) {
  const std::pair<const char*, double> values[] = {
      {"noise_reduction", r.noiseReductionOn},
      {"threshold", scaleValue(kThresholdScale, r.threshold)},
      {"attenuation", scaleValue(kAttenuationScale, r.attenuation)},
      {"pop", r.popOn},
      {"sensitivity", scaleValue(kSensitivityScale, r.sensitivity)},
      {"filters", r.filtersOn},
      {"rumble", r.rumbleOn},
      {"hum50", r.hum50On},
      {"hum60", r.hum60On},
      {stereo ? "output_l" : "output", scaleValue(kOutputScale, r.outputLevelLeft)},
      {"output_r", scaleValue(kOutputScale, r.outputLevelRight)},
  };
  std::vector<std::string> args;
  for (const auto& [symbol, value] : values) {
    if (!stereo && std::string(symbol) == "output_r") continue;
    args.insert(args.end(), {"-c", symbol, number(value)});
  }
  return args;
}

std::vector<std::string> renderOptions(const SettingsRecord& r) {
  auto position = [](const char* name, int32_t v) { return std::string("--") + name + "=" + std::to_string(v); };
  auto toggle = [](const char* name, int32_t on) { return std::string("--") + name + (on ? "=on" : "=off"); };
  return {toggle("noise-reduction", r.noiseReductionOn), position("threshold", r.threshold),
          position("attenuation", r.attenuation),        toggle("pop", r.popOn),
          position("sensitivity", r.sensitivity),         toggle("filters", r.filtersOn),
          toggle("rumble", r.rumbleOn),                   toggle("hum50", r.hum50On),
          toggle("hum60", r.hum60On),                     position("output-left", r.outputLevelLeft),
          position("output-right", r.outputLevelRight)};
}

struct ApplyCase {
  const char* name;
  const char* uri;
  int channels;
  bool floatFile;  // the source handed to lv2apply as a float file of the same samples
  bool adaptive;   // --method adaptive and the Method port at Adaptive
};

class Lv2Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Lv2Apply, OutputIsQuellixRendersDelayedByTheLatency) {
  const ApplyCase& c = GetParam();
  TempDir dir;
  // Longer than the adaptive chain's delay (the hum removal's look-ahead),
  // so that most of the output is compared.
  const int frames = 48000;
  const Planar in = material16(c.channels, frames);
  writeFile(dir.file("source.wav"), sourceWave(in, false));
  writeFile(dir.file("host.wav"), sourceWave(in, c.floatFile));
  const SettingsRecord settings = everythingOn();
  const std::string log = dir.file("log");

  std::vector<std::string> render = {QUELLIX_RENDER_PATH, "-q", "-o", dir.file("render.wav"),
                                     c.adaptive ? "--method=adaptive" : "--method=classic"};
  for (const std::string& o : renderOptions(settings)) render.push_back(o);
  render.push_back(dir.file("source.wav"));
  ASSERT_EQ(runCommand(render, log), 0) << logText(log);

  setenv("LV2_PATH", QUELLIX_LV2_PATH, 1);
  std::vector<std::string> apply = {"lv2apply", "-i", dir.file("host.wav"), "-o", dir.file("plugin.wav")};
  for (const std::string& o : controlOptions(settings, c.channels == 2)) apply.push_back(o);
  apply.insert(apply.end(), {"-c", "method", c.adaptive ? "1" : "0"});
  apply.push_back(c.uri);
  ASSERT_EQ(runCommand(apply, log, lv2applyEnvironment()), 0) << logText(log);

  const std::vector<int16_t> rendered = pcm16Of(dataChunk(readFile(dir.file("render.wav"))));
  const Bytes pluginData = dataChunk(readFile(dir.file("plugin.wav")));
  ASSERT_EQ(rendered.size(), size_t(frames * c.channels));
  const size_t latency =
      size_t(c.adaptive ? kClickLatency + kAnrLatency + kAdaptiveHumLatency : kPopLatency + kNrLatency) *
      size_t(c.channels);  // samples
  std::vector<float> plugin;
  if (c.floatFile) {
    plugin = floatsOf(pluginData);
  } else {
    for (int16_t s : pcm16Of(pluginData)) plugin.push_back(float(s));
  }
  ASSERT_EQ(plugin.size(), rendered.size());
  size_t differing = 0;
  // The first `latency` samples are what the chain makes while it fills,
  // which the render primes away.
  for (size_t i = latency; i < plugin.size(); ++i) {
    const float y = rendered[i - latency] * 0x1p-15f;
    const float expected = c.floatFile ? y : float(lrintf(y * 32767.0f));
    if (plugin[i] != expected && differing++ < 5) ADD_FAILURE() << "sample " << i << ": " << plugin[i] << " vs " << expected;
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, Lv2Apply,
                         ::testing::Values(ApplyCase{"Stereo16BitFile", kStereo, 2, false, false},
                                           ApplyCase{"StereoFloatFile", kStereo, 2, true, false},
                                           ApplyCase{"Mono16BitFile", kMono, 1, false, false},
                                           ApplyCase{"StereoFloatFileAdaptive", kStereo, 2, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quellix::test
