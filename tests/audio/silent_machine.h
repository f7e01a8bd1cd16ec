/*
 * Plays the part of a sound system with nothing attached: both device counts are 0, and each name,
 * format or open request gets DEVICE_BAD_ID whatever the device number. The out parameters are
 * left untouched, so a caller must go by the result before using them.
 */
#pragma once
// A machine with no sound device at all, as one without a sound card.

#include <memory>
#include <string>

#include "platform/sound_system.h"
#include "platform/wave_device.h"

namespace quellix::test {

struct SilentMachine final : SoundSystem {
  uint32_t outputDeviceCount() override { return 0; }
  uint32_t inputDeviceCount() override { return 0; }
  int outputDeviceName(uint32_t, std::string*) override { return DEVICE_BAD_ID; }
  int inputDeviceName(uint32_t, std::string*) override { return DEVICE_BAD_ID; }
  int queryOutputFormat(uint32_t, const WaveFormat&) override { return DEVICE_BAD_ID; }
  int queryInputFormat(uint32_t, const WaveFormat&) override { return DEVICE_BAD_ID; }
  int openOutputStream(uint32_t, const WaveFormat&, std::unique_ptr<OutputStream>*) override {
    return DEVICE_BAD_ID;
  }
  int openInputStream(uint32_t, const WaveFormat&, std::unique_ptr<InputStream>*) override {
    return DEVICE_BAD_ID;
  }
};

}  // namespace quellix::test
