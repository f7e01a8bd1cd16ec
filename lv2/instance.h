#pragma once
// One plug-in instance: the engine, the settings it runs with, the host's
// port buffers and the work buffers of run(). The LV2 glue (plugin.cpp)
// only forwards to these functions.
//
// Control ports act when their value changes, as a panel control acts when
// it moves: run() compares every control input with the value it last
// applied and changes the settings only for those that moved, under the
// panel's rules (panel_controls.h). So a restored state stays in force until
// the host moves a port, and the first run() applies every port.
//
// Real-time contract: runInstance never allocates, locks, blocks or logs;
// blocks of any length from 0 frames. Thread safety: the host's threading
// classes; runInstance and connectInstancePort on the audio thread, the rest
// never concurrently with them.

#include <cstdint>

#include "engine/processor.h"
#include "engine/settings.h"
#include "engine/settings_record.h"
#include "lv2/bypass.h"
#include "lv2/ports.h"

namespace quellix::lv2 {

// Frames converted and processed at a time inside one run().
inline constexpr int32_t kChunkFrames = 512;

struct Instance {
  Processor processor;                  // the engine, 16-bit PCM at the host's rate
  PanelSettings panel;                  // the engine's settings as ApplySettings keeps them
  SettingsRecord settings;              // the current settings, as positions and switches
  bool stereo = false;                  // the stereo plug-in, else mono
  int channels = 1;                     // 1 or 2
  float* port[kPortRoles] = {};         // the host's buffers by role; null until connected
  float applied[kPortRoles] = {};       // control input values last applied (NaN: none yet)
  bool lock = false;                    // Lock: the Output sliders move together
  BypassState bypass;                   // In/Out with its delayed input and fade
  uint8_t pcmIn[kChunkFrames * 4];      // a chunk of input as interleaved 16-bit PCM
  uint8_t pcmOut[kChunkFrames * 4];     // the chain's output of that chunk
  float wet[2][kChunkFrames];           // that output as host floats, per channel
};

// A new instance for `sampleRate` frames per second, with the panel's
// default settings applied; null for a rate the engine does not take (not a
// whole number from 1 to INT32_MAX) or when memory runs out.
Instance* createInstance(double sampleRate, bool stereo);
void destroyInstance(Instance* instance);

void connectInstancePort(Instance& instance, uint32_t index, void* data);
// A new stream: clears the engine's history and the delayed input.
void resetInstance(Instance& instance);
void runInstance(Instance& instance, uint32_t frames);

// Sets every setting from `record` (sliders clamped to their scales).
void restoreSettings(Instance& instance, const SettingsRecord& record);

}  // namespace quellix::lv2
