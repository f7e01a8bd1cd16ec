// The shipped settings files as LV2 presets: lilv finds each of them for
// both plug-ins, and a preset loaded through lilv makes the plug-in process
// as the engine does with that file's settings and methods, through the
// port values alone (a host without a URID map) and with the state.

#include <gtest/gtest.h>
#include <lv2/presets/presets.h>

#include <set>
#include <string>

#include "engine/settings_record.h"
#include "tests/audio/file_test_support.h"
#include "tests/lv2/chain_reference.h"
#include "tests/lv2/lv2_host.h"

namespace quellix::test {
namespace {

// Compared as a whole after the loop, so a missing preset and an extra one both fail. Each name is
// at once a preset's label and the stem of its .qlx file.
const std::set<std::string> kShipped = {"hiss", "clicks", "hum-50", "hum-60", "restore-50", "restore-60"};

struct PresetFile {
  SettingsRecord record;
  MethodSettings methods;
};

// Decodes the same bytes twice, once for the record and once for the methods. A failed decode is
// recorded with the file's name and does not stop the test.
PresetFile presetFile(const std::string& name) {
  const Bytes b = readFile(std::string(QUELLIX_PRESETS_DIR) + "/" + name + ".qlx");
  PresetFile f;
  EXPECT_TRUE(decodeSettingsRecord(b.data(), b.size(), &f.record)) << name;
  f.methods = decodeMethods(b.data(), b.size());
  return f;
}

// lilv calls this once per port value, with the host passed as the data pointer. A value that is
// not the size of a float is left out, and the type is not looked at.
void setPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
  if (size == sizeof(float)) static_cast<PluginHost*>(data)->set(symbol, *static_cast<const float*>(value));
}

class Lv2Presets : public ::testing::TestWithParam<const char*> {};

TEST_P(Lv2Presets, AreTheShippedSettingsFilesAndProcessAsTheEngineDoes) {
  const char* uri = GetParam();
  const LilvPlugin* plugin = lv2Plugin(uri);
  ASSERT_NE(plugin, nullptr);
  LilvNode* presetClass = lilv_new_uri(lv2World(), LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(lv2World(), LILV_NS_RDFS "label");
  LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
  std::set<std::string> found;
  const int channels = std::string(uri) == kStereo ? 2 : 1;
  const Planar in = material16(channels, 9000);
  LILV_FOREACH (nodes, it, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, it);
    // The label is looked up only after this load, since a preset's own data may sit in a file
    // that the bundle's manifest merely points to.
    lilv_world_load_resource(lv2World(), preset);
    LilvNodes* labels = lilv_world_find_nodes(lv2World(), preset, label, nullptr);
    ASSERT_NE(labels, nullptr);
    const std::string name = lilv_node_as_string(lilv_nodes_get_first(labels));
    lilv_nodes_free(labels);
    found.insert(name);
    const PresetFile file = presetFile(name);
    const Planar expected = engineOutput(file.record, in, file.methods);
    // Without the map the plug-in gets no features on restore, so the port values have to carry
    // the settings. The test itself still uses the map to read the preset.
    for (bool withMap : {true, false}) {
      PluginHost host(uri, kLv2Rate, withMap);
      LilvState* state = lilv_state_new_from_world(lv2World(), host.urids.map(), preset);
      ASSERT_NE(state, nullptr) << name;
      const LV2_Feature* features[] = {host.urids.feature(), nullptr};
      lilv_state_restore(state, host.instance(), setPortValue, &host, 0, withMap ? features : nullptr);
      lilv_state_free(state);
      EXPECT_EQ(differingSamples(host.run(in, 512), expected), 0u) << name << (withMap ? " with" : " without")
                                                                    << " the URID map";
    }
  }
  lilv_nodes_free(presets);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  // Also catches an empty list of presets, for which the loop would check nothing.
  EXPECT_EQ(found, kShipped);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Presets, ::testing::Values(kMono, kStereo),
                         [](const auto& info) { return std::string(info.param) == kMono ? "Mono" : "Stereo"; });

}  // namespace
}  // namespace quellix::test
