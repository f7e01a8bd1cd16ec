#pragma once
// A small LV2 host on lilv for the plug-in's tests: the world loads the
// build's bundle through LV2_PATH, as any host finds an installed one; a
// PluginHost instantiates one plug-in, connects every port to its own
// buffer and runs planar streams through it in blocks of chosen sizes.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quellix::test {

using Planar = std::vector<std::vector<float>>;  // [channel][frame]

inline constexpr const char* kMono = "urn:brightfold:quellix:mono";
inline constexpr const char* kStereo = "urn:brightfold:quellix:stereo";
inline constexpr uint32_t kMaxBlock = 8192;

// The one lilv world of the test program, with LV2_PATH set to the build's
// bundles before it loads.
LilvWorld* lv2World();
const LilvPlugin* lv2Plugin(const char* uri);

// A URID map and unmap of the host's own; the map as a feature.
class UridMap {
 public:
  UridMap();
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;
  const LV2_Feature* feature() const { return &feature_; }
  LV2_URID_Map* map() { return &map_; }
  LV2_URID_Unmap* unmap() { return &unmap_; }
  LV2_URID map(const char* uri);

 private:
  static LV2_URID mapThunk(LV2_URID_Map_Handle handle, const char* uri);
  static const char* unmapThunk(LV2_URID_Unmap_Handle handle, LV2_URID urid);
  std::vector<std::string> uris_;
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
  LV2_Feature feature_;
};

class PluginHost {
 public:
  // Instantiates `uri` at `rate`, with the URID map among the features when
  // `withMap`, else with none; every control input at its default.
  PluginHost(const char* uri, double rate, bool withMap = true);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  bool instantiated() const { return instance_ != nullptr; }
  LilvInstance* instance() const { return instance_; }
  const LilvPlugin* plugin() const { return plugin_; }
  int channels() const { return static_cast<int>(audioIn_.size()); }

  uint32_t index(const char* symbol) const;  // aborts the test on an unknown symbol
  void set(const char* symbol, float value);
  float get(const char* symbol) const;
  float* control(uint32_t index) { return &controls_[index]; }

  // Runs `in` (one vector per channel) through the plug-in in blocks whose
  // sizes `nextBlock` gives (1..kMaxBlock); returns the output.
  Planar run(const Planar& in, const std::function<uint32_t()>& nextBlock);
  Planar run(const Planar& in, uint32_t blockFrames) {
    return run(in, [blockFrames] { return blockFrames; });
  }
  // One block of `frames` (<= kMaxBlock) from the connected buffers.
  void runBlock(uint32_t frames) { lilv_instance_run(instance_, frames); }
  float* inputBuffer(int channel) { return buffers_[audioIn_[channel]].data(); }
  float* outputBuffer(int channel) { return buffers_[audioOut_[channel]].data(); }

  UridMap urids;

 private:
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  std::vector<float> controls_;                // by port index
  std::vector<std::vector<float>> buffers_;    // audio buffers by port index
  std::vector<uint32_t> audioIn_, audioOut_;   // port indexes in channel order
};

}  // namespace quellix::test
