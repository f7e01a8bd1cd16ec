// The bundle through the real loader: lilv finds both plug-ins by URI,
// reads their ports as the Turtle describes them, instantiates them with no
// feature at the rates the engine takes, and runs them in blocks of any
// size with the engine's own result, the reported latency, the In/Out
// bypass, the meters and the panel's rules on the ports.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/processor.h"
#include "tests/lv2/chain_reference.h"
#include "tests/lv2/lv2_host.h"

namespace quellix::test {
namespace {

struct Node {
  explicit Node(LilvNode* n) : node(n) {}
  ~Node() { lilv_node_free(node); }
  LilvNode* node;
};
Node uri(const char* u) { return Node(lilv_new_uri(lv2World(), u)); }

const LilvPort* portBySymbol(const LilvPlugin* p, const char* symbol) {
  Node s(lilv_new_string(lv2World(), symbol));
  return lilv_plugin_get_port_by_symbol(p, s.node);
}

TEST(Lv2Bundle, BothPluginsAreFoundAndRequireNoFeature) {
  for (const char* u : {kMono, kStereo}) {
    const LilvPlugin* p = lv2Plugin(u);
    ASSERT_NE(p, nullptr) << u;
    LilvNodes* required = lilv_plugin_get_required_features(p);
    EXPECT_EQ(lilv_nodes_size(required), 0u) << u;
    lilv_nodes_free(required);
    EXPECT_TRUE(lilv_plugin_has_latency(p));
  }
  EXPECT_EQ(lilv_plugin_get_num_ports(lv2Plugin(kMono)), 16u);
  EXPECT_EQ(lilv_plugin_get_num_ports(lv2Plugin(kStereo)), 21u);
}

// Every control port has a range holding its default, and scale points
// within it; every input control port is one of the panel's.
TEST(Lv2Bundle, EveryControlPortHasRangeDefaultAndScalePointsWithinIt) {
  for (const char* u : {kMono, kStereo}) {
    const LilvPlugin* p = lv2Plugin(u);
    Node control = uri(LILV_URI_CONTROL_PORT);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
      if (!lilv_port_is_a(p, port, control.node)) continue;
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(p, port, &def, &min, &max);
      ASSERT_TRUE(def && min && max) << u << " " << symbol;
      EXPECT_LE(lilv_node_as_float(min), lilv_node_as_float(def)) << symbol;
      EXPECT_LE(lilv_node_as_float(def), lilv_node_as_float(max)) << symbol;
      LilvScalePoints* points = lilv_port_get_scale_points(p, port);
      EXPECT_GE(lilv_scale_points_size(points), 1u) << symbol;
      LILV_FOREACH (scale_points, it, points) {
        const float v = lilv_node_as_float(lilv_scale_point_get_value(lilv_scale_points_get(points, it)));
        EXPECT_TRUE(lilv_node_as_float(min) <= v && v <= lilv_node_as_float(max)) << symbol << " " << v;
      }
      lilv_scale_points_free(points);
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);
    }
  }
}

struct PortCase {
  const char* symbol;
  float min, def, max;
  const char* unit;  // units: URI, or null for none
};

class Lv2Ports : public ::testing::TestWithParam<PortCase> {};

TEST_P(Lv2Ports, InThePanelsUnits) {
  const PortCase& c = GetParam();
  const LilvPlugin* p = lv2Plugin(kStereo);
  const LilvPort* port = portBySymbol(p, c.symbol);
  ASSERT_NE(port, nullptr);
  LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
  lilv_port_get_range(p, port, &def, &min, &max);
  EXPECT_EQ(lilv_node_as_float(min), c.min);
  EXPECT_EQ(lilv_node_as_float(def), c.def);
  EXPECT_EQ(lilv_node_as_float(max), c.max);
  lilv_node_free(def);
  lilv_node_free(min);
  lilv_node_free(max);
  Node unitPredicate = uri("http://lv2plug.in/ns/extensions/units#unit");
  LilvNodes* units = lilv_port_get_value(p, port, unitPredicate.node);
  if (c.unit == nullptr) {
    EXPECT_EQ(units, nullptr);
  } else {
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(std::string(lilv_node_as_uri(lilv_nodes_get_first(units))),
              std::string("http://lv2plug.in/ns/extensions/units#") + c.unit);
  }
  lilv_nodes_free(units);
}

INSTANTIATE_TEST_SUITE_P(Stereo, Lv2Ports,
                         ::testing::Values(PortCase{"threshold", -36, 0, 36, "db"},
                                           PortCase{"attenuation", 0, 0, 36, "db"},
                                           PortCase{"sensitivity", 0, 50, 100, "pc"},
                                           PortCase{"output_l", -18, 0, 18, "db"},
                                           PortCase{"output_r", -18, 0, 18, "db"},
                                           PortCase{"enabled", 0, 1, 1, nullptr},
                                           PortCase{"hum50", 0, 0, 1, nullptr},
                                           PortCase{"lock", 0, 0, 1, nullptr},
                                           PortCase{"meter_l", -72, -72, 24, "db"},
                                           PortCase{"method", 0, 0, 1, nullptr},
                                           PortCase{"latency", 0, 0, kClickLatency + kAnrLatency + kAdaptiveHumLatency, "frame"}),
                         [](const auto& info) { return std::string(info.param.symbol); });

TEST(Lv2Bundle, InOutIsTheEnabledDesignationAndLatencyIsReported) {
  for (const char* u : {kMono, kStereo}) {
    const LilvPlugin* p = lv2Plugin(u);
    Node enabled = uri(LV2_CORE__enabled);
    Node control = uri(LV2_CORE__control);
    Node input = uri(LILV_URI_INPUT_PORT);
    const LilvPort* port = lilv_plugin_get_port_by_designation(p, input.node, enabled.node);
    ASSERT_NE(port, nullptr) << u;
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), "enabled");
    const uint32_t latency = lilv_plugin_get_latency_port_index(p);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, lilv_plugin_get_port_by_index(p, latency))),
                 "latency");
  }
}

TEST(Lv2Instance, InstantiatesAtEveryRateTheEngineTakesAndRefusesOthers) {
  for (double rate : {1.0, 8000.0, 44100.0, 96000.0, 384000.0, 2147483647.0}) {
    PluginHost host(kStereo, rate, false);
    EXPECT_TRUE(host.instantiated()) << rate;
  }
  for (double rate : {0.0, -44100.0, 44100.5, 4294967296.0, std::nan("")}) {
    PluginHost host(kMono, rate, false);
    EXPECT_FALSE(host.instantiated()) << rate;
  }
}

TEST(Lv2Instance, AtItsDefaultsPassesThe16BitInputUnchangedWithNoLatency) {
  for (const char* u : {kMono, kStereo}) {
    PluginHost host(u, kLv2Rate);
    ASSERT_TRUE(host.instantiated());
    const Planar in = material16(host.channels(), 6000);
    EXPECT_EQ(differingSamples(host.run(in, 333), in), 0u) << u;
    EXPECT_EQ(host.get("latency"), 0.0f);
  }
}

// Random block sizes, one frame at a time and large blocks give the
// engine's own output, to the bit, with either method.
class Lv2Blocks : public ::testing::TestWithParam<int32_t> {};

TEST_P(Lv2Blocks, OfAnySizeGiveTheEnginesOutput) {
  const int32_t method = GetParam();
  for (const char* u : {kMono, kStereo}) {
    const int channels = u == kMono ? 1 : 2;
    const Planar in = material16(channels, 14000);
    const Planar expected = engineOutput(everythingOn(), in, method);
    std::mt19937 random(5);
    std::uniform_int_distribution<uint32_t> size(1, 1500);
    const std::pair<const char*, std::function<uint32_t()>> cuts[] = {
        {"random", [&] { return size(random); }}, {"one frame", [] { return 1u; }}, {"8192", [] { return 8192u; }}};
    for (const auto& [name, next] : cuts) {
      PluginHost host(u, kLv2Rate);
      setPorts(host, everythingOn());
      host.set("method", float(method));
      EXPECT_EQ(differingSamples(host.run(in, next), expected), 0u) << u << " in blocks: " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Lv2Blocks, ::testing::Values(kMethodClassic, kMethodAdaptive),
                         [](const auto& info) { return info.param == kMethodClassic ? "Classic" : "Adaptive"; });

struct LatencyCase {
  int pop, noise, method;
  float frames;
};

TEST(Lv2Instance, ReportsTheDelayOfTheModulesThatRun) {
  const LatencyCase cases[] = {{0, 0, 0, 0},
                               {1, 0, 0, kPopLatency},
                               {0, 1, 0, kNrLatency},
                               {1, 1, 0, kPopLatency + kNrLatency},
                               {1, 0, 1, kClickLatency},
                               {0, 1, 1, kAnrLatency},
                               {1, 1, 1, kClickLatency + kAnrLatency},
                               {0, 0, 1, 0}};
  PluginHost host(kStereo, kLv2Rate);
  const Planar in = material16(2, 64);
  for (const LatencyCase& c : cases) {
    host.set("pop", c.pop);
    host.set("noise_reduction", c.noise);
    host.set("method", c.method);
    host.run(in, 64);
    EXPECT_EQ(host.get("latency"), c.frames) << c.pop << c.noise << c.method;
  }
}

// Out from the start: the input, delayed by the latency, to the bit.
TEST(Lv2Bypass, OutGivesTheInputDelayedByTheLatency) {
  PluginHost host(kStereo, kLv2Rate);
  setPorts(host, everythingOn());
  host.set("enabled", 0.0f);
  lilv_instance_deactivate(host.instance());
  lilv_instance_activate(host.instance());
  const Planar in = material16(2, 9000);
  const Planar out = host.run(in, 700);
  const size_t latency = kPopLatency + kNrLatency;
  ASSERT_EQ(host.get("latency"), float(latency));
  for (int c = 0; c < 2; ++c) {
    for (size_t i = 0; i < in[c].size(); ++i) {
      ASSERT_EQ(out[c][i], i < latency ? 0.0f : in[c][i - latency]) << c << " " << i;
    }
  }
}

// Switching Out and In again fades over 10 ms (441 frames here, one more
// where the steps' rounding leaves a trace) through
// values between the two sounds, then is exactly the other one; the engine
// runs on meanwhile, so In is the engine's output again.
TEST(Lv2Bypass, SwitchingFadesWithoutAJumpAndEndsOnTheOtherSound) {
  PluginHost host(kMono, kLv2Rate);
  setPorts(host, everythingOn());
  const int frames = 12000;
  const Planar in = material16(1, frames);
  const Planar wet = engineOutput(everythingOn(), in);
  const int latency = kPopLatency + kNrLatency;
  const int outAt = 5000, inAt = 8000, fade = 442;
  int done = 0;
  std::vector<float> out;
  for (int block : {outAt, inAt - outAt, frames - inAt}) {
    host.set("enabled", done == outAt ? 0.0f : 1.0f);
    Planar part{{in[0].begin() + done, in[0].begin() + done + block}};
    const Planar o = host.run(part, 97);
    out.insert(out.end(), o[0].begin(), o[0].end());
    done += block;
  }
  for (int i = 0; i < frames; ++i) {
    const float dry = i >= latency ? in[0][i - latency] : 0.0f;
    const bool fading = (i >= outAt && i < outAt + fade) || (i >= inAt && i < inAt + fade);
    const bool outside = i >= outAt + fade && i < inAt;
    if (fading) {
      ASSERT_GE(out[i], std::min(dry, wet[0][i]) - 1e-6f) << i;
      ASSERT_LE(out[i], std::max(dry, wet[0][i]) + 1e-6f) << i;
    } else {
      ASSERT_EQ(out[i], outside ? dry : wet[0][i]) << i;
    }
  }
}

TEST(Lv2Meters, ShowThePeakOfTheLastBlockInDecibels) {
  PluginHost host(kStereo, kLv2Rate);
  Planar in(2, std::vector<float>(4096, 0.0f));
  for (int i = 0; i < 4096; ++i) in[0][i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * i / kLv2Rate));
  host.run(in, 4096);
  EXPECT_NEAR(host.get("meter_l"), -6.02f, 0.01f);
  EXPECT_EQ(host.get("meter_r"), -72.0f);  // silence reads the floor
  host.set("output_l", 6.0f);              // +6 dB (5.9995 at position 33)
  host.run(in, 4096);
  EXPECT_NEAR(host.get("meter_l"), -6.02f + 6.0f, 0.01f);
  host.set("enabled", 0.0f);  // Out: the input's peak again
  host.run(in, 4096);
  EXPECT_NEAR(host.get("meter_l"), -6.02f, 0.01f);
}

// Ports act when they move, under the panel's rules: the hum switch turned
// on last wins, and with Lock on one Output port moves both channels (from
// the block after Lock went on). What
// runs is compared with the engine set as the panel would set it.
TEST(Lv2Controls, HumSwitchesAreExclusiveAndLockJoinsTheOutputs) {
  const Planar in = material16(2, 3000);
  SettingsRecord base{54, 0, 54, 0, 1, 0, 0, 0, 0, 49, 49, 0};
  PluginHost host(kStereo, kLv2Rate);
  setPorts(host, base);
  host.run(in, 3000);

  host.set("hum50", 1);
  host.set("hum60", 1);  // both moved in one block: 60 Hz after 50 Hz, as a settings file loads
  SettingsRecord expected = base;
  expected.hum60On = 1;
  auto check = [&](const char* what) {
    EXPECT_EQ(differingSamples(host.run(in, 3000), engineOutput(expected, in)), 0u) << what;
  };
  lilv_instance_deactivate(host.instance());
  lilv_instance_activate(host.instance());
  check("50 and 60 Hz on at once");

  host.set("hum60", 0);
  host.run(in, 1);
  host.set("hum60", 1);  // 50 Hz still on at its port, 60 Hz switched on again: 60 Hz alone
  lilv_instance_deactivate(host.instance());
  lilv_instance_activate(host.instance());
  check("60 Hz switched on after 50 Hz");

  host.set("lock", 1);
  host.set("output_l", -3.0f);  // in the same block as Lock: the left one alone (position 58)
  expected.outputLevelLeft = 58;
  lilv_instance_deactivate(host.instance());
  lilv_instance_activate(host.instance());
  check("Lock and left moved at once");

  host.set("output_l", -6.0f);  // position 66, and the right one follows
  expected.outputLevelLeft = expected.outputLevelRight = 66;
  lilv_instance_deactivate(host.instance());
  lilv_instance_activate(host.instance());
  check("Lock: left moved");

  host.set("lock", 0);
  host.run(in, 1);
  host.set("output_r", 6.0f);  // position 33, the right channel alone
  expected.outputLevelRight = 33;
  lilv_instance_deactivate(host.instance());
  lilv_instance_activate(host.instance());
  check("unlocked: right moved");
}

// Deactivate and activate start a new stream: the output is a fresh instance's.
TEST(Lv2Instance, ActivationStartsANewStream) {
  const Planar first = material16(2, 7000, 1);
  const Planar second = material16(2, 7000, 2);
  PluginHost used(kStereo, kLv2Rate);
  setPorts(used, everythingOn());
  used.run(first, 512);
  lilv_instance_deactivate(used.instance());
  lilv_instance_activate(used.instance());
  PluginHost fresh(kStereo, kLv2Rate);
  setPorts(fresh, everythingOn());
  EXPECT_EQ(differingSamples(used.run(second, 512), fresh.run(second, 512)), 0u);
}

}  // namespace
}  // namespace quellix::test
