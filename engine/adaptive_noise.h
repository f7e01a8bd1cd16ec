#pragma once
// State of the adaptive noise reduction: a short-time spectral estimator
// that needs no noise profile.
//
// Method: 3072-point frames with a square-root Hann window on both sides,
// each sample covered by three frames (hop 1024). Against 2048 points at
// 50 % overlap this tells apart partials two thirds as far apart, which is
// what pink hiss under music needs (measured +0.7 dB on pink, +0.2 dB on
// white), at about 1.5 times the cost; 4096 points at a hop of 1024 gained
// a little more on pink and nothing on white at twice the cost. Per bin,
// the noise power is tracked from the signal itself by the
// speech-presence-probability MMSE estimator of Gerkmann and Hendriks
// ("unbiased MMSE-based noise power estimation with low complexity"): each
// frame's periodogram updates the noise in proportion to the probability
// that the bin holds noise alone, which follows the noise within a fraction
// of a second. Minimum statistics (Martin) hold it in bounds: the smoothed
// periodogram's minimum over about 8 s in eight sub-windows of 1 s (in the
// first second after a reset about 0.07 s each), taken over a few
// neighbouring bins (so that a steady partial does not pass for noise; a
// floor falling as 1 / f is allowed for), starts the tracker and bounds it
// from below and above, so that music held for seconds is not learnt as
// noise; noise that rises is followed within those 8 s (a long span, so
// that the noise heard in a recording's lead-in bounds the estimate through
// the music after it). The gain is the Wiener gain on a decision-directed
// a-priori SNR (Ephraim and Malah), refined by a second step on the frame
// itself (two-step noise reduction, Plapous et al.), weighted by the bin's
// speech presence probability against the gain floor as in the optimally
// modified log-spectral amplitude estimator (Cohen); a presence that no
// neighbouring bin supports, a lower bound on the a-priori SNR and the gain
// floor keep musical noise down.
//
// Threshold scales the noise estimate (the decision level, in dB relative to
// the tracked floor); Attenuation is the largest reduction, the gain floor.
// After a reset a bin has no noise until its first sub-window (0.02 s of
// full frames) is complete, so the first sound passes at its level. Digital
// silence, and frames that still hold some of it, are left out of the
// tracking, and in the first second a minimum far below the last one is
// passed over: hiss that follows the silence or the rising pre-ringing of
// the modules before this one is found within a fraction of a second, and
// after a second of digital silence within a sub-window (1 s).

#include <atomic>
#include <cstdint>

#include "engine/long_fft.h"

namespace quellix {

inline constexpr int kAnrFrameSize = kLongFftSize;  // samples per frame
inline constexpr int kAnrOverlap = 3;                // frames that cover each sample
inline constexpr int kAnrHop = kAnrFrameSize / kAnrOverlap;
inline constexpr int kAnrBins = kLongFftBins;
inline constexpr int kAnrLatency = kAnrFrameSize;    // frames of delay while the module runs
inline constexpr int kAnrSubWindows = 8;             // sub-windows of the minimum search
// Per-bin arrays are padded to a multiple of the vector width, so the bin
// loops vectorise without a scalar tail; the padding bins hold zeros.
inline constexpr int kAnrBinsPadded = (kAnrBins + 7) / 8 * 8;
inline constexpr int kAnrGuard = 16;  // floats before bin 0 of anrPrior: one guard, bin 0 stays aligned

// One channel's share; written by adaptiveNoiseProcess and adaptiveNoiseReset.
struct AdaptiveNoiseChannel {
  alignas(64) float input[kAnrFrameSize];    // the last kAnrFrameSize inputs, oldest first
  alignas(64) float output[kAnrFrameSize];   // overlap-add sum; [0, hop) is read next
  alignas(64) float smoothedPower[kAnrBinsPadded];  // S: periodogram smoothed over time and bins
  alignas(64) float subWindowMin[kAnrBinsPadded];   // minimum of S in the running sub-window
  // Minima of the sub-windows completed before the last one (the last one's
  // is subWindowMin until the search has read it).
  float windowMin[kAnrSubWindows - 1][kAnrBins];
  alignas(64) float noise[kAnrBinsPadded];     // the tracked noise power; 0 = not known yet
  alignas(64) float noiseCeiling[kAnrBinsPadded];  // its upper bound from minimum statistics
  alignas(64) float presence[kAnrBinsPadded];  // speech presence probability smoothed over time
  alignas(64) float cleanPower[kAnrBinsPadded];  // |G Y|^2 of the last frame (decision-directed)
};

struct AdaptiveNoiseState {
  // Written by the GUI thread (one store each), read once per frame.
  std::atomic<float> anrNoiseScale{1.0f};    // decision level / noise floor, as a power ratio
  std::atomic<float> anrFloorGain{1.0f};     // the smallest gain: the largest reduction
  // Derived from the sample rate by adaptiveNoiseProcess when it changes.
  int32_t anrRate = 0;                       // rate the constants below belong to; 0 = none yet
  float anrPowerSmoothing = 0;               // weight of the old S per frame
  float anrNoiseSmoothing = 0;               // weight of the old noise power per frame
  float anrPresenceSmoothing = 0;            // weight of the old presence probability per frame
  int32_t anrSubWindowFrames = 1;            // frames per sub-window
  int32_t anrFirstSubWindowFrames = 1;       // frames in the first one after a reset
  // Stream position, shared by the channels.
  int32_t anrFill = 0;                       // samples of the running hop, 0..hop-1
  int32_t anrSubWindowCount = 0;             // frames in the running sub-window
  int32_t anrSubWindowIndex = 0;             // slot of windowMin the running sub-window goes to
  int32_t anrFramesSeen = 0;                 // frames since reset, saturating
  int32_t anrSoundHops = 1;                  // hops in a row not digitally silent (a reset counts one), saturating
  AdaptiveNoiseChannel anrChannel[2];        // 0 mono or left, 1 right
  // Scratch of one frame and constants made by adaptiveNoiseInit.
  alignas(64) float anrFrame[kAnrFrameSize];
  alignas(64) float anrSpectrum[2 * kAnrBinsPadded];
  alignas(64) float anrPower[kAnrBinsPadded];   // |Y|^2 of the frame
  alignas(64) float anrScratch[2][kAnrBinsPadded];  // per-bin intermediates of one frame
  // The a-priori SNR of the frame from index kAnrGuard on, with a guard bin
  // on either side that mirrors its neighbour's neighbour (bin -1 holds bin
  // 1, bin kAnrBins bin kAnrBins - 2), so the test against the neighbours
  // reads every bin alike.
  alignas(64) float anrPrior[kAnrGuard + kAnrBinsPadded];
  float anrWindow[kAnrFrameSize];            // square-root Hann
  float anrWindowPower = 1.0f;               // the sum of its squares
  // The noise estimate of channel 0 (a power of the frame's transform),
  // for other threads to look at: stored with each renewal, never read here.
  std::atomic<float> anrNoiseShown[kAnrBins] = {};
};

// The constants; call once before anything else (not real-time safe). The FFT
// plans are made by prepareLongFftPlans (the Processor calls it when this
// method is switched on), else at the first transform.
void adaptiveNoiseInit(AdaptiveNoiseState& s);
// Clears the history: the next sample starts a new sound.
void adaptiveNoiseReset(AdaptiveNoiseState& s);
// Any thread: the noise estimate at `bin` (frequency bin * rate / kAnrFrameSize) as a
// power per sample, the variance of the noise there; 0 before the first one.
float adaptiveNoiseVariance(const AdaptiveNoiseState& s, int bin);
// Threshold in dB above the noise floor (may be negative), largest reduction in dB.
void adaptiveNoiseSetLevels(AdaptiveNoiseState& s, double thresholdDb, double reductionDb);
// frames * channels interleaved samples from `in` to `out`, delayed by
// kAnrLatency frames. Real-time safe.
void adaptiveNoiseProcess(AdaptiveNoiseState& s, int32_t rate, const float* in, float* out,
                          int channels, int32_t frames);

}  // namespace quellix
