/*
 * Switches the processing modules together and writes a fixed byte pattern as a WAVE file, built
 * whole in memory and written in one call.
 */
#include "bench/transport_rig.h"

#include <cstdint>
#include <vector>

#include "audio/wave_writer.h"

namespace quellix::bench {

void switchEveryModule(Processor& p, bool on) {
  p.SetNoiseReductionOn(on);
  p.SetPopOn(on);
  p.SetFiltersOn(on);
  p.SetHum50On(on);
  p.SetRumbleOn(on);
}

bool writeRampSource(const std::string& path) {
  constexpr size_t kBytes = 176400 * 10;  // ten seconds
  const WaveFormat format = makePcmFormat(44100, 2, 16);
  WaveWriter writer;
  if (createWave(writer, path, format) != 0) return false;
  beginWaveData(writer);
  std::vector<uint8_t> data(kBytes);
  // Steps by 7 modulo 256, shifted by one more every 512 bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const auto size = static_cast<int32_t>(data.size());
  // Four bytes make a frame, so 1764000 bytes are 441000 frames.
  return writeWave(writer, data.data(), size) == size && finishWave(writer, static_cast<uint32_t>(data.size() / 4)) == 0;
}

}  // namespace quellix::bench
