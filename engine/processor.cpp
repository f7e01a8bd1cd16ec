#include "engine/processor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/fft.h"
#include "engine/pcm.h"

namespace quellix {

Processor* gProcessor = nullptr;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

Processor::Processor() {
  for (int i = 0; i < kOutputLevels; ++i) outputGain[i] = std::pow(10.0, 0.9 - i / 55.0);
  outputGain[kOutputUnityLevel] = 1.0;  // the formula would give +0.18 dB at the default position

  // Noise reduction: smoothing weights and the analysis / synthesis windows.
  const double rise = std::pow(10.0, 3.6) * 0.0001;
  const double bin = std::pow(10.0, 3.2) * 0.0001;
  noise.nrRiseWeight = static_cast<float>(rise);
  noise.nrRiseComplement = static_cast<float>(1.0 - rise);
  noise.nrBinWeight = static_cast<float>(bin);
  noise.nrBinComplement = static_cast<float>(1.0 - bin);
  const double pi = std::acos(-1.0);
  for (int n = 0; n < kNrFrameSize; ++n) {
    const float wa = static_cast<float>(0.5 * (1.05 - 0.95 * std::cos(2.0 * pi * n / kNrFrameSize)));
    const double s = std::sin(pi * n / kNrFrameSize);
    noise.analysisWindow[n] = wa;
    noise.synthesisWindow[n] = static_cast<float>(s * s / wa);
  }
  prepareFftPlans();

  pops.popSensitivityFactor.store(
      static_cast<float>(std::pow(10.0, sensitivitySetting.load(kRelaxed) / 45.0) / 2048.0), kRelaxed);
  filters.humFrequency.store(60.0f, kRelaxed);

  Reset();
}

int32_t Processor::SetFormat(const WaveFormat* format) {
  if (format == nullptr) return E_POINTER;
  // The engine processes 1 or 2 channels of 8- or 16-bit PCM at a non-zero
  // rate that an int32 holds; anything else is refused and leaves no format,
  // so Process does nothing until a format it can process is announced.
  const bool supported = format->formatTag == WAVE_FORMAT_PCM &&
                         (format->channels == 1 || format->channels == 2) &&
                         (format->bitsPerSample == 8 || format->bitsPerSample == 16) &&
                         format->samplesPerSec > 0 && format->samplesPerSec <= INT32_MAX;
  if (!supported) {
    sampleRate = 0;
    channels = 0;
    bytesPerSample = 0;
    return E_INVALIDARG;
  }
  sampleRate = static_cast<int32_t>(format->samplesPerSec);
  channels = format->channels;
  bytesPerSample = format->bitsPerSample >> 3;
  return S_OK;
}

int32_t Processor::Reset() {
  std::memset(noise.nrGains, 0, sizeof noise.nrGains);
  std::memset(noise.nrFrameA, 0, sizeof noise.nrFrameA);
  std::memset(noise.nrFrameB, 0, sizeof noise.nrFrameB);
  noise.nrPosA = 0;
  noise.nrPosB = kNrFrameSize / 2;

  // The coefficients are left as they are; every repair estimates them afresh.
  pops.popWritePos = 0;
  for (PopChannel& ch : pops.popChannel) {
    std::memset(ch.popHistory, 0, sizeof ch.popHistory);
    std::memset(ch.popPower, 0, sizeof ch.popPower);
    std::memset(ch.popSignedPower, 0, sizeof ch.popSignedPower);
    ch.popEnergy = 0.0f;
    ch.popLastRatio = 0.0f;
    ch.popSinceOnset = 0;
    ch.popSinceLast = 0;
  }

  filters.humQ = 20.0f;
  std::memset(filters.humBand, 0, sizeof filters.humBand);
  std::memset(filters.humLow, 0, sizeof filters.humLow);
  std::memset(filters.rumbleBand, 0, sizeof filters.rumbleBand);
  std::memset(filters.rumbleLow, 0, sizeof filters.rumbleLow);
  return S_OK;
}

int32_t Processor::Process(const uint8_t* input, int32_t byteCount, uint8_t* output) {
  if (sampleRate == 0 || channels == 0 || bytesPerSample == 0) return S_OK;
  if (processingOn.load(kRelaxed) != 0) {
    ProcessChain(input, byteCount, output);
  } else {
    PassThrough(input, byteCount, output);
  }
  return S_OK;
}

namespace {

template <bool kEightBit>
void toFloat(const uint8_t* in, float* out, int32_t samples) {
  for (int32_t i = 0; i < samples; ++i) {
    out[i] = kEightBit ? pcm8ToFloat(in[i]) : pcm16ToFloat(loadPcm16(in + 2 * i));
  }
}

// Output stage: gain per channel, with the levels read for every sample,
// the running peak of |v| and the conversion back to PCM. The peak keeps the
// largest float(|v|): |v| > peak in double exactly when float(|v|) > peak,
// since rounding to float is monotonic and the peak is a float.
template <int kChannels, bool kEightBit>
void toPcm(const Processor& p, const float* in, uint8_t* out, int32_t frames, float& peakLeft,
           float& peakRight) {
  float peak[2] = {peakLeft, peakRight};
  for (int32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < kChannels; ++c) {
      const int32_t i = f * kChannels + c;
      const int32_t level = (c == 0 ? p.outputLevelLeft : p.outputLevelRight).load(kRelaxed);
      const double v = in[i] * outputGainAt(p, level);
      const float magnitude = static_cast<float>(std::fabs(v));
      peak[c] = magnitude > peak[c] ? magnitude : peak[c];
      if constexpr (kEightBit) {
        out[i] = floatToPcm8(v);
      } else {
        storePcm16(out + 2 * i, floatToPcm16(v));
      }
    }
  }
  peakLeft = peak[0];
  if (kChannels == 2) peakRight = peak[1];
}

template <bool kEightBit>
void toPcm(int nch, const Processor& p, const float* in, uint8_t* out, int32_t frames, float& peakLeft,
           float& peakRight) {
  if (nch == 1) {
    toPcm<1, kEightBit>(p, in, out, frames, peakLeft, peakRight);
  } else {
    toPcm<2, kEightBit>(p, in, out, frames, peakLeft, peakRight);
  }
}

}  // namespace

void Processor::ProcessChain(const uint8_t* input, int32_t byteCount, uint8_t* output) {
  const int32_t totalSamples = byteCount > 0 ? byteCount / bytesPerSample : 0;
  if (totalSamples == 0) return;
  const int nch = channels;
  const bool eightBit = bytesPerSample == 1;
  float runLeft = kPeakFloor;
  float runRight = kPeakFloor;

  int32_t remaining = totalSamples;
  while (remaining > 0) {
    const int32_t n = remaining < kWorkSize ? remaining : kWorkSize;
    const int32_t frames = n / nch;
    if (frames == 0) {
      // A trailing partial frame stays untouched. A call shorter than one
      // frame still counts as a call with samples: its peaks are the floor.
      peakLeft.store(runLeft, kRelaxed);
      peakRight.store(runRight, kRelaxed);
      break;
    }
    const int32_t samples = frames * nch;

    if (eightBit) {
      toFloat<true>(input, workA, samples);
    } else {
      toFloat<false>(input, workA, samples);
    }

    // Each module reads the current buffer and writes the other; then they swap.
    float* current = workA;
    float* other = workB;
    auto runModule = [&](void (Processor::*module)(const float*, float*, int16_t, int32_t)) {
      (this->*module)(current, other, static_cast<int16_t>(nch), frames);
      float* t = current;
      current = other;
      other = t;
    };
    if (popOn.load(kRelaxed)) runModule(&Processor::RemovePops);
    if (noiseReductionOn.load(kRelaxed)) runModule(&Processor::ReduceNoise);
    if (filtersOn.load(kRelaxed)) {
      const bool hum = hum50On.load(kRelaxed) || hum60On.load(kRelaxed);
      const bool rumble = rumbleOn.load(kRelaxed) != 0;
      if (hum && rumble) {
        runModule(&Processor::FilterHumAndRumble);
      } else if (hum) {
        runModule(&Processor::FilterHum);
      } else if (rumble) {
        runModule(&Processor::FilterRumble);
      }
    }

    if (eightBit) {
      toPcm<true>(nch, *this, current, output, frames, runLeft, runRight);
    } else {
      toPcm<false>(nch, *this, current, output, frames, runLeft, runRight);
    }
    peakLeft.store(runLeft, kRelaxed);
    peakRight.store(runRight, kRelaxed);

    input += samples * bytesPerSample;
    output += samples * bytesPerSample;
    remaining -= samples;
  }
}

namespace {

// Largest |s| per channel over `frames` frames of PCM (8-bit: |b - 128|).
template <int kChannels, bool kEightBit>
void largestMagnitudes(const uint8_t* in, int32_t frames, int32_t* largest) {
  int32_t m[kChannels] = {};
  for (int32_t f = 0; f < frames; ++f) {
    for (int c = 0; c < kChannels; ++c) {
      const int32_t i = f * kChannels + c;
      const int32_t s = kEightBit ? static_cast<int32_t>(in[i]) - 128 : loadPcm16(in + 2 * i);
      const int32_t a = s < 0 ? -s : s;
      m[c] = a > m[c] ? a : m[c];
    }
  }
  for (int c = 0; c < kChannels; ++c) largest[c] = m[c];
}

}  // namespace

void Processor::PassThrough(const uint8_t* input, int32_t byteCount, uint8_t* output) {
  const int32_t totalSamples = byteCount > 0 ? byteCount / bytesPerSample : 0;
  const int32_t frames = totalSamples / channels;  // whole frames only
  const bool eightBit = bytesPerSample == 1;

  // The peak of a sample is |(s + 1e-25) * 2^-k| as a float. For s != 0 the
  // bias vanishes in the double sum, so the value is exactly |s| * 2^-k; for
  // s = 0 it is far below the 1e-7 floor. The running maximum of those floats
  // is therefore the floor or the largest |s| scaled, computed here on integers.
  int32_t largest[2] = {0, 0};
  if (channels == 1) {
    eightBit ? largestMagnitudes<1, true>(input, frames, largest)
             : largestMagnitudes<1, false>(input, frames, largest);
  } else {
    eightBit ? largestMagnitudes<2, true>(input, frames, largest)
             : largestMagnitudes<2, false>(input, frames, largest);
  }
  if (input != output) {
    std::memmove(output, input, static_cast<size_t>(frames) * channels * bytesPerSample);
  }

  const float scale = eightBit ? 0x1p-7f : 0x1p-15f;
  const float left = static_cast<float>(largest[0]) * scale;
  const float right = static_cast<float>(largest[1]) * scale;
  peakLeft.store(left > kPeakFloor ? left : kPeakFloor, kRelaxed);
  peakRight.store(right > kPeakFloor ? right : kPeakFloor, kRelaxed);
}

int32_t meterUnits(float peak) {
  const double m = 255.0 + 70.833333333333 * std::log10(static_cast<double>(peak));
  if (!(m > 0.0)) return 0;
  if (m >= 2147483647.0) return INT32_MAX;  // an infinite peak
  return static_cast<int32_t>(m);
}

int32_t Processor::GetMeterLeft(int32_t* v) const {
  *v = meterUnits(peakLeft.load(kRelaxed));
  return S_OK;
}

int32_t Processor::GetMeterRight(int32_t* v) const {
  *v = meterUnits(peakRight.load(kRelaxed));
  return S_OK;
}

void ProcessBuffer(uint8_t* data, int32_t byteCount) { gProcessor->Process(data, byteCount, data); }

void ResetProcessor() { gProcessor->Reset(); }

}  // namespace quellix
