/*
 * Loads the plug-ins through one shared lilv world and drives an instance the way a host does. The
 * PluginHost constructor finds the plug-in, instantiates it, connects each port to memory the host
 * owns and activates it. After that, set and get just write and read those connected floats, and
 * run copies audio through the connected buffers block by block. The instance keeps its state from
 * one run to the next until it is deactivated and activated again.
 */
#include "tests/lv2/lv2_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

namespace quellix::test {

LilvWorld* lv2World() {
  // Built on the first call and never freed, so the LilvPlugin pointers taken from it stay valid
  // for the whole program.
  static LilvWorld* world = [] {
    setenv("LV2_PATH", QUELLIX_LV2_PATH, 1);
    LilvWorld* w = lilv_world_new();
    lilv_world_load_all(w);
    return w;
  }();
  return world;
}

const LilvPlugin* lv2Plugin(const char* uri) {
  LilvNode* node = lilv_new_uri(lv2World(), uri);
  const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lv2World()), node);
  lilv_node_free(node);
  return p;
}

// The feature points at map_ and both handles at this object, so it must stay at its address;
// copying is deleted for that reason.
UridMap::UridMap() : map_{this, mapThunk}, unmap_{this, unmapThunk}, feature_{LV2_URID__map, &map_} {
  // Adding up to 64 URIs moves no string, which keeps pointers returned by unmapThunk valid.
  uris_.reserve(64);
}

LV2_URID UridMap::map(const char* uri) {
  const auto it = std::find(uris_.begin(), uris_.end(), uri);
  // A URID is the position plus one, since LV2 reserves 0: the first URI gets 1, the second 2, and
  // a repeated URI its earlier number.
  if (it != uris_.end()) return static_cast<LV2_URID>(it - uris_.begin() + 1);
  uris_.emplace_back(uri);
  return static_cast<LV2_URID>(uris_.size());
}

LV2_URID UridMap::mapThunk(LV2_URID_Map_Handle handle, const char* uri) {
  return static_cast<UridMap*>(handle)->map(uri);
}

const char* UridMap::unmapThunk(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  const auto& uris = static_cast<UridMap*>(handle)->uris_;
  return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

PluginHost::PluginHost(const char* uri, double rate, bool withMap) {
  plugin_ = lv2Plugin(uri);
  if (plugin_ == nullptr) {
    ADD_FAILURE() << uri << " is not found under " << QUELLIX_LV2_PATH;
    return;
  }
  const LV2_Feature* withMapFeatures[] = {urids.feature(), nullptr};
  const LV2_Feature* none[] = {nullptr};
  instance_ = lilv_plugin_instantiate(plugin_, rate, withMap ? withMapFeatures : none);
  // A refused instantiation records no failure, because tests check for it through instantiated().
  if (instance_ == nullptr) return;

  const uint32_t n = lilv_plugin_get_num_ports(plugin_);
  // Sized once before connecting: the plug-in keeps pointers into these vectors, so they must not
  // be resized later.
  controls_.assign(n, 0.0f);
  buffers_.assign(n, {});
  std::vector<float> defaults(n);
  lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
  LilvNode* audio = lilv_new_uri(lv2World(), LILV_URI_AUDIO_PORT);
  LilvNode* input = lilv_new_uri(lv2World(), LILV_URI_INPUT_PORT);
  for (uint32_t i = 0; i < n; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
    if (lilv_port_is_a(plugin_, port, audio)) {
      buffers_[i].assign(kMaxBlock, 0.0f);
      (lilv_port_is_a(plugin_, port, input) ? audioIn_ : audioOut_).push_back(i);
      lilv_instance_connect_port(instance_, i, buffers_[i].data());
    } else {
      // Every port that is not audio is treated as one float, outputs such as the latency and
      // meters included.
      controls_[i] = defaults[i];
      lilv_instance_connect_port(instance_, i, &controls_[i]);
    }
  }
  lilv_node_free(input);
  lilv_node_free(audio);
  lilv_instance_activate(instance_);
}

PluginHost::~PluginHost() {
  // Nothing was activated if the constructor returned early. Otherwise the instance goes first,
  // while its buffers and URID map still exist.
  if (instance_ == nullptr) return;
  lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

uint32_t PluginHost::index(const char* symbol) const {
  LilvNode* node = lilv_new_string(lv2World(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
  lilv_node_free(node);
  if (port == nullptr) {
    ADD_FAILURE() << "no port " << symbol;
    std::abort();
  }
  return lilv_port_get_index(plugin_, port);
}

void PluginHost::set(const char* symbol, float value) { controls_[index(symbol)] = value; }
float PluginHost::get(const char* symbol) const { return controls_[index(symbol)]; }

Planar PluginHost::run(const Planar& in, const std::function<uint32_t()>& nextBlock) {
  const size_t frames = in.empty() ? 0 : in[0].size();
  Planar out(audioOut_.size(), std::vector<float>(frames));
  for (size_t done = 0; done < frames;) {
    // Clamping to at least 1 keeps the loop moving if nextBlock gives 0, and the last block is cut
    // to what remains: 1000 frames at 333 run as 333, 333, 333 and 1.
    const auto n = static_cast<uint32_t>(std::min<size_t>(std::clamp<uint32_t>(nextBlock(), 1, kMaxBlock), frames - done));
    for (size_t c = 0; c < audioIn_.size(); ++c) std::copy_n(in[c].begin() + done, n, inputBuffer(int(c)));
    runBlock(n);
    for (size_t c = 0; c < audioOut_.size(); ++c) std::copy_n(outputBuffer(int(c)), n, out[c].begin() + done);
    done += n;
  }
  return out;
}

}  // namespace quellix::test
