// The setter and getter family. Positions are stored unchecked, as the panel
// produces them; the derived values are computed here, in double precision,
// and stored as float after the position.

#include <cmath>

#include "engine/adaptive_scales.h"
#include "engine/fft.h"
#include "engine/long_fft.h"
#include "engine/processor.h"

namespace quellix {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;

inline int32_t get(const std::atomic<int32_t>& field, int32_t* v) {
  *v = field.load(kRelaxed);
  return S_OK;
}
inline int32_t set(std::atomic<int32_t>& field, int32_t v) {
  field.store(v, kRelaxed);
  return S_OK;
}
int32_t setMethod(Processor& p, std::atomic<int32_t>& field, int32_t v) {
  if (v == kMethodAdaptive) p.PrepareAdaptive();
  field.store(v, std::memory_order_release);
  return S_OK;
}

// Noise reduction's FFT plans are made when it is switched on or changes
// method, here on the caller's thread and before the switch is seen: Process
// must neither plan nor allocate, and a Processor without noise reduction
// never pays for planning.
void prepareNoiseReductionPlans(int32_t on, int32_t method) {
  if (on == 0) return;
  if (method == kMethodAdaptive) {
    prepareLongFftPlans();
  } else {
    prepareFftPlans();
  }
}
}  // namespace

int32_t Processor::SetThreshold(int32_t v) {
  thresholdSetting.store(v, kRelaxed);
  noise.nrThresholdPower.store(static_cast<float>(std::pow(10.0, 2.5 - v * 2.5 / 27.0)), kRelaxed);
  if (adaptive) {
    adaptiveNoiseSetLevels(adaptive->noise, thresholdDbAt(v), attenuationDbAt(attenuationSetting.load(kRelaxed)));
  }
  return S_OK;
}

int32_t Processor::SetAttenuation(int32_t v) {
  attenuationSetting.store(v, kRelaxed);
  noise.nrFloorGain.store(static_cast<float>(std::pow(10.0, -static_cast<double>(v) / 30.0)), kRelaxed);
  if (adaptive) {
    adaptiveNoiseSetLevels(adaptive->noise, thresholdDbAt(thresholdSetting.load(kRelaxed)), attenuationDbAt(v));
  }
  return S_OK;
}

int32_t Processor::SetSensitivity(int32_t v) {
  sensitivitySetting.store(v, kRelaxed);
  pops.popSensitivityFactor.store(static_cast<float>(std::pow(10.0, v / 45.0) / 2048.0), kRelaxed);
  if (adaptive) adaptiveClicksSetThreshold(adaptive->clicks, clickDeviationsAt(v));
  return S_OK;
}

int32_t Processor::SetHum50On(int32_t v) {
  hum50On.store(v, kRelaxed);
  if (v != 0) filters.humFrequency.store(50.0f, kRelaxed);
  return S_OK;
}

int32_t Processor::SetHum60On(int32_t v) {
  hum60On.store(v, kRelaxed);
  if (v != 0) filters.humFrequency.store(60.0f, kRelaxed);
  return S_OK;
}

int32_t Processor::SetNoiseReductionOn(int32_t v) {
  prepareNoiseReductionPlans(v, noiseReductionMethod.load(kRelaxed));
  return set(noiseReductionOn, v);
}
int32_t Processor::SetFiltersOn(int32_t v) { return set(filtersOn, v); }
int32_t Processor::SetRumbleOn(int32_t v) { return set(rumbleOn, v); }
int32_t Processor::SetPopOn(int32_t v) { return set(popOn, v); }
int32_t Processor::SetOutputLevelLeft(int32_t v) { return set(outputLevelLeft, v); }
int32_t Processor::SetOutputLevelRight(int32_t v) { return set(outputLevelRight, v); }
int32_t Processor::SetProcessingOn(int32_t v) { return set(processingOn, v); }

// A method is stored after what it needs exists: the adaptive modules'
// state is made first, and the store releases it to Process.
int32_t Processor::SetNoiseReductionMethod(int32_t v) {
  prepareNoiseReductionPlans(noiseReductionOn.load(kRelaxed), v);
  return setMethod(*this, noiseReductionMethod, v);
}
int32_t Processor::SetPopMethod(int32_t v) { return setMethod(*this, popMethod, v); }
int32_t Processor::SetFiltersMethod(int32_t v) { return setMethod(*this, filtersMethod, v); }
int32_t Processor::GetNoiseReductionMethod(int32_t* v) const { return get(noiseReductionMethod, v); }
int32_t Processor::GetPopMethod(int32_t* v) const { return get(popMethod, v); }
int32_t Processor::GetFiltersMethod(int32_t* v) const { return get(filtersMethod, v); }

int32_t Processor::GetThreshold(int32_t* v) const { return get(thresholdSetting, v); }
int32_t Processor::GetAttenuation(int32_t* v) const { return get(attenuationSetting, v); }
int32_t Processor::GetSensitivity(int32_t* v) const { return get(sensitivitySetting, v); }
int32_t Processor::GetNoiseReductionOn(int32_t* v) const { return get(noiseReductionOn, v); }
int32_t Processor::GetFiltersOn(int32_t* v) const { return get(filtersOn, v); }
int32_t Processor::GetRumbleOn(int32_t* v) const { return get(rumbleOn, v); }
int32_t Processor::GetHum50On(int32_t* v) const { return get(hum50On, v); }
int32_t Processor::GetHum60On(int32_t* v) const { return get(hum60On, v); }
int32_t Processor::GetPopOn(int32_t* v) const { return get(popOn, v); }
int32_t Processor::GetOutputLevelLeft(int32_t* v) const { return get(outputLevelLeft, v); }
int32_t Processor::GetOutputLevelRight(int32_t* v) const { return get(outputLevelRight, v); }
int32_t Processor::GetProcessingOn(int32_t* v) const { return get(processingOn, v); }

}  // namespace quellix
