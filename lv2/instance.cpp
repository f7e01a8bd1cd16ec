#include "lv2/instance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "engine/fft.h"
#include "engine/long_fft.h"
#include "lv2/host_pcm.h"

namespace quellix::lv2 {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

bool isOn(float v) { return v > 0.0f; }

float* portOf(Instance& in, PortRole role) { return in.port[static_cast<int>(role)]; }

// Takes the value of a connected control input that differs from the one
// last applied, and remembers it as applied.
bool moved(Instance& in, PortRole role, float* value) {
  const float* p = portOf(in, role);
  if (p == nullptr) return false;
  float& last = in.applied[static_cast<int>(role)];
  if (*p == last) return false;
  last = *p;
  *value = *p;
  return true;
}

// Applies the panel's controls that moved. Lock last, so that its change
// acts from the next block: as on the panel it joins the Outputs at their
// next move, and a host that sets every port at once (restoring a project)
// keeps both Output values. Returns whether the settings changed.
bool applyMovedControls(Instance& in) {
  float v = 0.0f;
  bool changed = false;
  for (const PortInfo& info : kPorts) {
    const bool panelControl = (info.kind == PortKind::Switch || info.kind == PortKind::Slider) &&
                              info.role != PortRole::Enabled && info.role != PortRole::Lock;
    if (!panelControl || !moved(in, info.role, &v)) continue;
    const int32_t value = info.kind == PortKind::Slider ? scalePosition(*info.scale, v) : isOn(v) ? 1 : 0;
    setPanelControl(in.settings, info.control, value, in.lock);
    changed = true;
  }
  if (moved(in, PortRole::Lock, &v)) in.lock = isOn(v);
  return changed;
}

// The Method port sets the method of every module at once. Returns whether
// it moved.
bool applyMovedMethod(Instance& in) {
  float v = 0.0f;
  if (!moved(in, PortRole::Method, &v)) return false;
  const int32_t method = v >= 0.5f ? kMethodAdaptive : kMethodClassic;
  in.methods = MethodSettings{method, method, method};
  ApplyMethods(in.processor, in.methods);
  return true;
}

bool inSwitch(Instance& in) {
  const float* p = portOf(in, PortRole::Enabled);
  return p == nullptr || isOn(*p);
}

float largestMagnitude(const float* x, int32_t frames) {
  float m = 0.0f;
  for (int32_t f = 0; f < frames; ++f) m = std::max(m, std::fabs(x[f]));
  return m;
}

float meterDb(float peak) {
  const double db = 20.0 * std::log10(static_cast<double>(peak));
  return static_cast<float>(std::clamp(std::isnan(db) ? kMeterFloorDb : db, kMeterFloorDb, kMeterCeilingDb));
}

// One chunk through the engine and the In/Out switch; the chunk's peaks
// (the processed sound's while In, the input's while Out) raise `peaks`.
void runChunk(Instance& in, const float* const inputs[2], float* const outputs[2], int32_t frames,
              int32_t latency, bool on, float peaks[2]) {
  const int ch = in.channels;
  hostToPcm16(inputs, ch, frames, in.pcmIn);
  in.processor.Process(in.pcmIn, frames * ch * 2, in.pcmOut);
  float* const wet[2] = {in.wet[0], in.wet[1]};
  pcm16ToHost(in.pcmOut, ch, frames, wet);
  for (int c = 0; c < ch; ++c) {
    const float peak = !on                ? largestMagnitude(inputs[c], frames)
                       : c == 0           ? in.processor.peakLeft.load(kRelaxed)
                                          : in.processor.peakRight.load(kRelaxed);
    peaks[c] = std::max(peaks[c], peak);
  }
  mixBypass(in.bypass, inputs, wet, outputs, ch, frames, latency, on);
}

void writeOutput(Instance& in, PortRole role, float value) {
  if (float* p = portOf(in, role)) *p = value;
}

}  // namespace

Instance* createInstance(double sampleRate, bool stereo) {
  if (!(sampleRate >= 1.0 && sampleRate <= INT32_MAX) || sampleRate != std::floor(sampleRate)) return nullptr;
  auto* in = new (std::nothrow) Instance;
  if (in == nullptr) return nullptr;
  in->stereo = stereo;
  in->channels = stereo ? 2 : 1;
  const int32_t rate = static_cast<int32_t>(sampleRate);
  const WaveFormat format = makePcmFormat(static_cast<uint32_t>(rate), static_cast<uint16_t>(in->channels), 16);
  if (in->processor.SetFormat(&format) != S_OK) {
    delete in;
    return nullptr;
  }
  // The ports may switch noise reduction on and change the method in run(),
  // on the host's audio thread, which must not plan or allocate: the FFT
  // plans of both methods and the adaptive modules' state are made here.
  prepareFftPlans();
  prepareLongFftPlans();
  in->processor.PrepareAdaptive();
  std::fill(std::begin(in->applied), std::end(in->applied), std::numeric_limits<float>::quiet_NaN());
  // Through the setters, so the engine runs with what the default positions mean.
  restoreSettings(*in, defaultSettingsRecord(), MethodSettings{});
  prepareBypass(in->bypass, rate);
  resetInstance(*in);
  return in;
}

void destroyInstance(Instance* in) { delete in; }

void connectInstancePort(Instance& in, uint32_t index, void* data) {
  if (const PortInfo* info = portAt(in.stereo, index)) in.port[static_cast<int>(info->role)] = static_cast<float*>(data);
}

void resetInstance(Instance& in) {
  in.processor.Reset();
  resetBypass(in.bypass, inSwitch(in));
}

void restoreSettings(Instance& in, const SettingsRecord& record, const MethodSettings& methods) {
  in.settings = record;
  clampToScales(in.settings);
  in.methods = methods;
  ApplySettings(in.processor, in.panel, in.settings);
  ApplyMethods(in.processor, in.methods);
  publishSettings(in.saved, in.settings, in.methods);
}

SavedSettings savedSettings(const Instance& in) { return readSettings(in.saved); }

void runInstance(Instance& in, uint32_t frames) {
  const bool controlsMoved = applyMovedControls(in);
  if (controlsMoved) ApplySettings(in.processor, in.panel, in.settings);
  if (applyMovedMethod(in) || controlsMoved) publishSettings(in.saved, in.settings, in.methods);
  const int32_t latency = in.processor.LatencyFrames();
  const bool on = inSwitch(in);
  const int ch = in.channels;
  float* const inL = portOf(in, PortRole::InLeft);
  float* const outL = portOf(in, PortRole::OutLeft);
  float* const inR = ch == 2 ? portOf(in, PortRole::InRight) : inL;
  float* const outR = ch == 2 ? portOf(in, PortRole::OutRight) : outL;
  float peaks[2] = {0.0f, 0.0f};
  if (inL != nullptr && outL != nullptr && inR != nullptr && outR != nullptr) {
    for (uint32_t done = 0; done < frames;) {
      const auto n = static_cast<int32_t>(std::min<uint32_t>(frames - done, kChunkFrames));
      const float* const inputs[2] = {inL + done, inR + done};
      float* const outputs[2] = {outL + done, outR + done};
      runChunk(in, inputs, outputs, n, latency, on, peaks);
      done += static_cast<uint32_t>(n);
    }
  }
  writeOutput(in, PortRole::Latency, static_cast<float>(latency));
  writeOutput(in, PortRole::MeterLeft, meterDb(peaks[0]));
  writeOutput(in, PortRole::MeterRight, meterDb(peaks[1]));
}

}  // namespace quellix::lv2
