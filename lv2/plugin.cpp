// The LV2 entry points of the bundle's two plug-ins: the descriptor table,
// forwarding to instance.h, and the state interface that saves and restores
// the settings record.
//
// No host feature is required. urid:map, when the host offers it, names the
// state's property and type; without it state is not saved (and says so).

#include <cstring>
#include <new>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "engine/settings_record.h"
#include "lv2/instance.h"
#include "lv2/uris.h"

namespace quellix::lv2 {

namespace {

// The instance with the host's URID map (may be absent) and the two URIDs of
// the state, mapped once at instantiation.
struct Handle {
  Instance* instance = nullptr;
  LV2_URID_Map* map = nullptr;
  LV2_URID settingsKey = 0;
  LV2_URID chunkType = 0;
};

LV2_URID_Map* findMap(const LV2_Feature* const* features) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) return static_cast<LV2_URID_Map*>(features[i]->data);
  }
  return nullptr;
}

template <bool kStereo>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  Instance* instance = createInstance(rate, kStereo);
  if (instance == nullptr) return nullptr;
  auto* h = new (std::nothrow) Handle;
  if (h == nullptr) {
    destroyInstance(instance);
    return nullptr;
  }
  h->instance = instance;
  h->map = findMap(features);
  if (h->map != nullptr) {
    h->settingsKey = h->map->map(h->map->handle, kSettingsUri);
    h->chunkType = h->map->map(h->map->handle, LV2_ATOM__Chunk);
  }
  return h;
}

Handle& handleOf(LV2_Handle h) { return *static_cast<Handle*>(h); }

void connectPort(LV2_Handle h, uint32_t index, void* data) { connectInstancePort(*handleOf(h).instance, index, data); }
void activate(LV2_Handle h) { resetInstance(*handleOf(h).instance); }
void run(LV2_Handle h, uint32_t frames) { runInstance(*handleOf(h).instance, frames); }
void deactivate(LV2_Handle h) { resetInstance(*handleOf(h).instance); }

void cleanup(LV2_Handle h) {
  destroyInstance(handleOf(h).instance);
  delete &handleOf(h);
}

// The value is the 48-byte settings file record; bytes after it are the
// tagged extension block, which a reader that knows only the record skips.
LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const*) {
  const Handle& handle = handleOf(h);
  if (handle.map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  uint8_t bytes[kSettingsFileSize];
  encodeSettingsRecord(handle.instance->settings, bytes);
  return store(state, handle.settingsKey, bytes, sizeof bytes, handle.chunkType,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const*) {
  Handle& handle = handleOf(h);
  if (handle.map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const void* value = retrieve(state, handle.settingsKey, &size, &type, &flags);
  if (value == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
  SettingsRecord record;
  if (type != handle.chunkType || !decodeSettingsRecord(static_cast<const uint8_t*>(value), size, &record)) {
    return LV2_STATE_ERR_BAD_TYPE;
  }
  restoreSettings(*handle.instance, record);
  return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
  static const LV2_State_Interface kState = {save, restore};
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

const LV2_Descriptor kDescriptors[2] = {
    {kMonoUri, instantiate<false>, connectPort, activate, run, deactivate, cleanup, extensionData},
    {kStereoUri, instantiate<true>, connectPort, activate, run, deactivate, cleanup, extensionData},
};

}  // namespace

}  // namespace quellix::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < 2 ? &quellix::lv2::kDescriptors[index] : nullptr;
}
