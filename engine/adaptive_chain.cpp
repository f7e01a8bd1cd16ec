// The Processor's adaptive modules: each hands its buffers to the module's
// own state record with the stream's rate and the settings it needs.

#include "engine/processor.h"

namespace quellix {

void Processor::ReduceNoiseAdaptive(const float* in, float* out, int16_t nch, int32_t frames) {
  adaptiveNoiseProcess(adaptive->noise, sampleRate, in, out, nch, frames);
}

void Processor::RemoveClicksAdaptive(const float* in, float* out, int16_t nch, int32_t frames) {
  // Its repairs go to the Processor's log, on the stream's timeline.
  adaptive->clicks.acLog = &repairs;
  adaptive->clicks.acLogOffset = streamFrames - adaptive->clicks.acPosition;
  adaptiveClicksProcess(adaptive->clicks, sampleRate, in, out, nch, frames);
}

void Processor::FilterHumAdaptive(const float* in, float* out, int16_t nch, int32_t frames) {
  constexpr auto relaxed = std::memory_order_relaxed;
  const bool filters = filtersOn.load(relaxed) != 0;
  const bool hum = filters && (hum50On.load(relaxed) != 0 || hum60On.load(relaxed) != 0);
  const bool rumble = filters && rumbleOn.load(relaxed) != 0;
  const float mains = hum ? this->filters.humFrequency.load(relaxed) : 0.0f;
  adaptiveHumProcess(adaptive->hum, sampleRate, mains, rumble, in, out, nch, frames);
}

}  // namespace quellix
