/*
 * Builds the test signal, applies a SettingsRecord either to a host's ports or to a Processor, and
 * counts where two results differ. setPorts and engineOutput can start from the same record, so a
 * plug-in run and an engine run can be held against each other. Samples are scaled as 16-bit
 * integers over 32768, which a float holds exactly, so the comparison needs no tolerance.
 */
#include "tests/lv2/chain_reference.h"

#include <cmath>

#include "engine/settings.h"
#include "engine/panel_controls.h"
#include "tests/engine/test_support.h"

namespace quellix::test {

Planar material16(int channels, int frames, uint64_t seed) {
  Noise noise(seed);
  Planar out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // The noise advances once per channel in every frame, click frames included, so the channel
      // count changes which draws a channel gets.
      double v = 0.3 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / kLv2Rate) +
                 0.05 * std::sin(2 * M_PI * 50.0 * i / kLv2Rate) + 0.03 * noise.next();
      // The click replaces the sum in every channel at frames 2500, 7500 and so on: 0.95 * 32767
      // rounds to 31129, stored as 31129 / 32768.
      if (i % 5000 == 2500) v = 0.95;
      out[c][i] = static_cast<float>(std::lround(v * 32767)) / 32768.0f;
    }
  }
  return out;
}

SettingsRecord everythingOn() { return SettingsRecord{70, 30, 80, 1, 1, 1, 1, 0, 1, 40, 60, 0}; }

void setPorts(PluginHost& host, const SettingsRecord& r) {
  const bool stereo = host.channels() == 2;
  host.set("noise_reduction", float(r.noiseReductionOn));
  host.set("threshold", float(scaleValue(kThresholdScale, r.threshold)));
  host.set("attenuation", float(scaleValue(kAttenuationScale, r.attenuation)));
  host.set("pop", float(r.popOn));
  host.set("sensitivity", float(scaleValue(kSensitivityScale, r.sensitivity)));
  host.set("filters", float(r.filtersOn));
  host.set("rumble", float(r.rumbleOn));
  host.set("hum50", float(r.hum50On));
  host.set("hum60", float(r.hum60On));
  // A mono host has the single port "output", which takes the left level; the right level is then
  // unused.
  host.set(stereo ? "output_l" : "output", float(scaleValue(kOutputScale, r.outputLevelLeft)));
  if (stereo) host.set("output_r", float(scaleValue(kOutputScale, r.outputLevelRight)));
}

Planar engineOutput(const SettingsRecord& record, const Planar& in, int32_t method) {
  return engineOutput(record, in, MethodSettings{method, method, method});
}

Planar engineOutput(const SettingsRecord& record, const Planar& in, const MethodSettings& methods) {
  const int channels = static_cast<int>(in.size());
  auto p = makeProcessor(channels, 16, kLv2Rate);
  PanelSettings panel;
  ApplySettings(*p, panel, record);
  ApplyMethods(*p, methods);
  std::vector<float> interleaved;
  for (size_t f = 0; f < in[0].size(); ++f) {
    for (int c = 0; c < channels; ++c) interleaved.push_back(in[c][f]);
  }
  const std::vector<uint8_t> out = processInCalls(*p, toPcm16Bytes(interleaved));
  Planar result(in.size(), std::vector<float>(in[0].size()));
  // Undoes the interleaving: with two channels, sample 5 goes to channel 1, frame 2.
  for (size_t i = 0; i < out.size() / 2; ++i) result[i % channels][i / channels] = sampleAt(out, i) / 32768.0f;
  return result;
}

size_t differingSamples(const Planar& a, const Planar& b) {
  // A different shape gives SIZE_MAX, so it can't pass for the 0 of equal streams.
  if (a.size() != b.size()) return SIZE_MAX;
  size_t n = 0;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return SIZE_MAX;
    for (size_t i = 0; i < a[c].size(); ++i) n += a[c][i] != b[c][i];
  }
  return n;
}

}  // namespace quellix::test
