#include "ui/frequency_view/frequency_model.h"

#include <fftw3.h>

#include "engine/adaptive_hum.h"
#include "engine/adaptive_noise.h"

#include <algorithm>
#include <cmath>

namespace quellix {

namespace {

constexpr int kClassicHumSections = kHumSections;  // F, 2F, 3F
constexpr float kFloorDb = -200.0f;

// One shared plan, made on first use on the GUI thread.
fftwf_plan transformPlan() {
  static fftwf_plan plan = [] {
    float* in = fftwf_alloc_real(kSpectrumFftSize);
    fftwf_complex* out = fftwf_alloc_complex(kSpectrumBinCount);
    fftwf_plan p = fftwf_plan_dft_r2c_1d(kSpectrumFftSize, in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    return p;
  }();
  return plan;
}

// Smoothed powers of the latest frames of one side; false when the tap
// holds too few.
bool transformSide(SpectrumModel& m, const SpectrumTap& tap, TapSide side, uint64_t behind,
                   std::vector<float>& power) {
  static float* samples = fftwf_alloc_real(kSpectrumFftSize);
  static fftwf_complex* bins = fftwf_alloc_complex(kSpectrumBinCount);
  if (readTap(tap, side, behind, samples, kSpectrumFftSize) < static_cast<size_t>(kSpectrumFftSize)) return false;
  for (int i = 0; i < kSpectrumFftSize; ++i) samples[i] *= m.window[static_cast<size_t>(i)];
  fftwf_execute_dft_r2c(transformPlan(), samples, bins);
  for (int k = 0; k < kSpectrumBinCount; ++k) {
    const float p = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
    float& s = power[static_cast<size_t>(k)];
    s = s + kSpectrumSmoothing * (p - s);
  }
  return true;
}

void toDb(const std::vector<float>& power, double scale, std::vector<float>& db) {
  db.resize(power.size());
  for (size_t k = 0; k < power.size(); ++k) {
    db[k] = power[k] > 0.0f ? static_cast<float>(10.0 * std::log10(power[k] / scale)) : kFloorDb;
  }
}

// The adaptive noise reduction's estimate on the spectra's scale: a noise
// of variance v reads v * (sum of w^2) / full scale in a bin of the
// display's transform.
void updateNoise(SpectrumModel& m, const Processor& p, int rate) {
  m.picture.noiseDb.clear();
  const bool runs = p.processingOn.load(std::memory_order_relaxed) != 0 &&
                    p.noiseReductionOn.load(std::memory_order_relaxed) != 0 &&
                    p.noiseReductionMethod.load(std::memory_order_relaxed) == kMethodAdaptive;
  if (!runs) return;
  const double perVariance = m.windowPower / m.windowScale;
  for (int k = 1; k < kAnrBins; ++k) {
    const float v = adaptiveNoiseVariance(p.adaptive->noise, k);
    if (!(v > 0.0f)) continue;
    const double f = static_cast<double>(k) * rate / kAnrFrameSize;
    m.picture.noiseDb.emplace_back(f, static_cast<float>(10.0 * std::log10(v * perVariance)));
  }
}

void updateClicks(SpectrumModel& m, const SpectrumTap& tap, const Processor& processor, int rate) {
  RepairEvent events[64];
  while (size_t n = readRepairs(processor.repairs, m.repairNext, events, 64)) {
    for (size_t i = 0; i < n; ++i) {
      // A click repaired in both channels is one mark.
      if (!m.recentRepairs.empty() && sameClick(events[i], m.recentRepairs.back())) continue;
      m.recentRepairs.push_back(events[i]);
    }
  }
  // The sound heard now entered the chain this many frames ago.
  const int64_t heard = tap.streamFrame.load(std::memory_order_relaxed) - chainDelayFrames(processor);
  m.picture.clickAges.clear();
  std::vector<RepairEvent> kept;
  for (const RepairEvent& e : m.recentRepairs) {
    const double age = static_cast<double>(heard - e.frame) / rate;
    if (age > kStripSeconds || heard + rate < e.frame) continue;  // long gone, or from before a restart
    kept.push_back(e);
    if (age >= 0.0) m.picture.clickAges.push_back(age);
  }
  m.recentRepairs.swap(kept);
}

}  // namespace

void initSpectrumModel(SpectrumModel& m) {
  m.window.resize(kSpectrumFftSize);
  const double pi = std::acos(-1.0);
  double sum = 0.0;
  double squares = 0.0;
  for (int i = 0; i < kSpectrumFftSize; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * pi * i / kSpectrumFftSize);
    m.window[static_cast<size_t>(i)] = static_cast<float>(w);
    sum += w;
    squares += w * w;
  }
  m.windowPower = squares;
  // A full-scale sine on a bin reads 0 dB there.
  m.windowScale = sum * sum / 4.0;
  m.inputPower.assign(kSpectrumBinCount, 0.0f);
  m.outputPower.assign(kSpectrumBinCount, 0.0f);
  m.recentRepairs.reserve(256);
}

int32_t chainDelayFrames(const Processor& p) { return p.LatencyFrames(); }

std::vector<double> notchedHumHarmonics(const Processor& p) {
  if (!p.filtersOn.load(std::memory_order_relaxed)) return {};
  double base = 0.0;
  if (p.hum50On.load(std::memory_order_relaxed)) base = 50.0;
  if (p.hum60On.load(std::memory_order_relaxed)) base = 60.0;
  if (base == 0.0) return {};
  std::vector<double> h;
  if (p.filtersMethod.load(std::memory_order_relaxed) == kMethodAdaptive) {
    // The adaptive filter removes every harmonic to 1 kHz below the Nyquist frequency.
    for (double f = base; f <= kHumHighestHz && f < p.sampleRate / 2.0; f += base) h.push_back(f);
    return h;
  }
  for (int k = 1; k <= kClassicHumSections; ++k) h.push_back(base * k);
  return h;
}

void updateSpectrum(SpectrumModel& m, const SpectrumTap& tap, const Processor& processor) {
  const int rate = tap.sampleRate.load(std::memory_order_relaxed);
  if (rate <= 0) return;
  const bool in = transformSide(m, tap, TapSide::Input, static_cast<uint64_t>(chainDelayFrames(processor)),
                                m.inputPower);
  const bool out = transformSide(m, tap, TapSide::Output, 0, m.outputPower);
  if (!in || !out) return;
  m.picture.sampleRate = rate;
  toDb(m.inputPower, m.windowScale, m.picture.inputDb);
  toDb(m.outputPower, m.windowScale, m.picture.outputDb);
  m.picture.humHarmonics = notchedHumHarmonics(processor);
  updateNoise(m, processor, rate);
  updateClicks(m, tap, processor, rate);
}

}  // namespace quellix
