// State through lilv: a snapshot of one instance, written as Turtle and read
// back, restores the same settings into another, which then processes and
// saves the same, with the port values or without them; the settings in the
// state are the settings file's 48 bytes, and the state interface takes a
// longer value (an extension block after the record) and refuses a short
// one, another type, or no URID map.

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/settings_record.h"
#include "tests/lv2/chain_reference.h"
#include "tests/lv2/lv2_host.h"

namespace quellix::test {
namespace {

constexpr const char* kSettingsKey = "urn:brightfold:quellix:settings";

const LV2_State_Interface* stateOf(PluginHost& host) {
  return static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(host.instance(), LV2_STATE__interface));
}

// One property as the state interface hands it over and takes it back.
struct Stored {
  uint32_t key = 0, type = 0, flags = 0;
  std::vector<uint8_t> value;
};

LV2_State_Status storeOne(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                          uint32_t flags) {
  auto* s = static_cast<Stored*>(h);
  s->key = key;
  s->type = type;
  s->flags = flags;
  s->value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
  return LV2_STATE_SUCCESS;
}

const void* retrieveOne(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
  auto* s = static_cast<Stored*>(h);
  if (key != s->key) return nullptr;
  *size = s->value.size();
  *type = s->type;
  *flags = s->flags;
  return s->value.data();
}

LV2_State_Status save(PluginHost& host, Stored* s) {
  return stateOf(host)->save(lilv_instance_get_handle(host.instance()), storeOne, s, 0, nullptr);
}
LV2_State_Status restore(PluginHost& host, Stored* s) {
  return stateOf(host)->restore(lilv_instance_get_handle(host.instance()), retrieveOne, s, 0, nullptr);
}

// The host's side of port values in a lilv state.
struct PortValues {
  PluginHost* host;
  float value = 0.0f;
};
const void* portValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
  auto* p = static_cast<PortValues*>(data);
  p->value = p->host->get(symbol);
  *size = sizeof(float);
  *type = p->host->urids.map(LV2_ATOM__Float);
  return &p->value;
}
void setPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
  auto* p = static_cast<PortValues*>(data);
  if (size == sizeof(float)) p->host->set(symbol, *static_cast<const float*>(value));
}

// A snapshot of `host` as Turtle, as a host writes it into its project.
std::string snapshotText(PluginHost& host) {
  PortValues values{&host};
  LilvState* state = lilv_state_new_from_instance(host.plugin(), host.instance(), host.urids.map(), nullptr,
                                                  nullptr, nullptr, nullptr, portValue, &values, 0, nullptr);
  EXPECT_NE(state, nullptr);
  char* text = lilv_state_to_string(lv2World(), host.urids.map(), host.urids.unmap(), state,
                                    "urn:quellix-test:snapshot", nullptr);
  std::string s = text ? text : "";
  std::free(text);
  lilv_state_free(state);
  return s;
}

void restoreText(PluginHost& host, const std::string& text, bool withPortValues) {
  LilvState* state = lilv_state_new_from_string(lv2World(), host.urids.map(), text.c_str());
  ASSERT_NE(state, nullptr) << text;
  PortValues values{&host};
  const LV2_Feature* features[] = {host.urids.feature(), nullptr};
  lilv_state_restore(state, host.instance(), withPortValues ? setPortValue : nullptr, &values, 0, features);
  lilv_state_free(state);
}

class Lv2State : public ::testing::TestWithParam<bool> {};

TEST_P(Lv2State, ASnapshotRestoresTheSameSettingsIntoAnotherInstance) {
  const bool withPortValues = GetParam();
  PluginHost saved(kStereo, kLv2Rate);
  setPorts(saved, everythingOn());
  saved.run(material16(2, 16), 16);
  saved.set("lock", 1.0f);  // after the Outputs moved apart: Lock alone moves nothing
  saved.run(material16(2, 16), 16);
  const std::string text = snapshotText(saved);

  PluginHost restored(kStereo, kLv2Rate);
  restored.run(material16(2, 16), 16);  // its ports applied at their defaults first
  restoreText(restored, text, withPortValues);
  lilv_instance_deactivate(saved.instance());
  lilv_instance_activate(saved.instance());
  lilv_instance_deactivate(restored.instance());
  lilv_instance_activate(restored.instance());

  const Planar in = material16(2, 9000);
  const Planar out = restored.run(in, 1000);
  EXPECT_EQ(differingSamples(out, engineOutput(everythingOn(), in)), 0u);
  Stored a, b;
  ASSERT_EQ(save(saved, &a), LV2_STATE_SUCCESS);
  ASSERT_EQ(save(restored, &b), LV2_STATE_SUCCESS);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(restored.get("lock"), withPortValues ? 1.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(PortValues, Lv2State, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithPortValues" : "SettingsOnly"; });

TEST(Lv2StateValue, IsTheSettingsFileRecordAsAPortableChunk) {
  PluginHost host(kMono, kLv2Rate);
  setPorts(host, everythingOn());
  host.run(material16(1, 8), 8);
  Stored s;
  ASSERT_EQ(save(host, &s), LV2_STATE_SUCCESS);
  EXPECT_EQ(s.key, host.urids.map(kSettingsKey));
  EXPECT_EQ(s.type, host.urids.map(LV2_ATOM__Chunk));
  EXPECT_EQ(s.flags, uint32_t(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
  SettingsRecord expected = everythingOn();
  expected.outputLevelRight = 49;  // the mono plug-in has one Output
  uint8_t bytes[kSettingsFileSize];
  encodeSettingsRecord(expected, bytes);
  EXPECT_EQ(s.value, std::vector<uint8_t>(bytes, bytes + kSettingsFileSize));
}

struct RestoreCase {
  const char* name;
  size_t size;       // bytes of the value: the record, or more, or less
  bool chunkType;    // atom:Chunk, else atom:String
  LV2_State_Status status;
};

class Lv2StateRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Lv2StateRestore, TakesTheRecordAndWhatFollowsItOnly) {
  const RestoreCase& c = GetParam();
  PluginHost host(kMono, kLv2Rate);
  host.run(material16(1, 8), 8);
  Stored s;
  s.key = host.urids.map(kSettingsKey);
  s.type = host.urids.map(c.chunkType ? LV2_ATOM__Chunk : LV2_ATOM__String);
  s.value.assign(c.size, 0xEE);  // bytes of an extension block beyond the record
  SettingsRecord r = everythingOn();
  encodeSettingsRecord(r, s.value.data());
  EXPECT_EQ(restore(host, &s), c.status);
  Stored after;
  ASSERT_EQ(save(host, &after), LV2_STATE_SUCCESS);
  SettingsRecord got;
  ASSERT_TRUE(decodeSettingsRecord(after.value.data(), after.value.size(), &got));
  EXPECT_EQ(got.threshold, c.status == LV2_STATE_SUCCESS ? 70 : 54);
}

INSTANTIATE_TEST_SUITE_P(Values, Lv2StateRestore,
                         ::testing::Values(RestoreCase{"Record", 48, true, LV2_STATE_SUCCESS},
                                           RestoreCase{"RecordAndExtension", 60, true, LV2_STATE_SUCCESS},
                                           RestoreCase{"Short", 47, true, LV2_STATE_ERR_BAD_TYPE},
                                           RestoreCase{"NotAChunk", 48, false, LV2_STATE_ERR_BAD_TYPE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lv2StateRestore, ANamelessPropertyOrNoUridMapIsRefused) {
  PluginHost host(kMono, kLv2Rate);
  Stored s;  // holds no property of the plug-in's
  EXPECT_EQ(restore(host, &s), LV2_STATE_ERR_NO_PROPERTY);
  PluginHost withoutMap(kMono, kLv2Rate, false);
  EXPECT_EQ(save(withoutMap, &s), LV2_STATE_ERR_NO_FEATURE);
  EXPECT_EQ(restore(withoutMap, &s), LV2_STATE_ERR_NO_FEATURE);
}

}  // namespace
}  // namespace quellix::test
