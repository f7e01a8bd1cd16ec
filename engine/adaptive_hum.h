#pragma once
// State of the adaptive hum and rumble removal.
//
// Hum, method: subtraction of a synthesised estimate, with a fixed look-ahead
// of kAdaptiveHumLatency frames. The hum is modelled as one drifting mains
// phase and a steady complex amplitude per harmonic (to 1 kHz) and channel.
//  - Tracking, on the newest input: blocks of two periods of the tracked
//    mains frequency; each block boundary is the centre of a triangular window
//    over the two blocks around it, demodulated at every harmonic of the
//    tracked phase (every few frames: the harmonics lie far below the
//    decimated Nyquist frequency). The window's nulls fall on the other
//    harmonics, its side lobes fall fast, so bass beside a harmonic leaks
//    little. A phase detector compares each harmonic with its long-term
//    reference (which a window moves less the further it is off it, and
//    whose common turn is turned back, so it keeps its phase) and weighs it
//    by the harmonic's level over its disturbance (the larger of the running
//    one and the window's own, so music on a harmonic counts little at
//    once); the window's phase is the maximum-likelihood common turn of all
//    harmonics, so a note on the lowest cannot choose the wrong turn of the
//    higher ones. An alpha-beta tracker follows the mains (+-0.6 Hz):
//    its first sure window sets the phase, then each window moves it by
//    kUsualStep at most, and far-off windows count less in the fit. The
//    oscillators are steered by frequency to meet the tracker's phase, so
//    their phase stays continuous; the turn a change of frequency gives a
//    window is taken out of its measurement.
//  - Smoothing, the look-ahead later: the measured phase of each window is
//    fitted by a weighted quadratic over the windows around it, up to 0.2 s
//    each side (a local regression: the tracker's lag and noise drop out);
//    where music covers the hum for longer, so that the fit's phase at its
//    centre is unsure, the fit widens (up to 0.8 s each side) to the sure
//    windows around.
//  - Amplitudes: each window's harmonics, turned onto the smoothed phase and
//    divided by the window's response where the oscillators ran off the
//    smoothed frequency (sinc^2 of the distance: a tracker still converging),
//    are averaged over 3 s weighted by their quality (hum is steady, a note
//    is not), beside a prior of zero amplitude of a fixed small weight (so
//    music after silence, far off references that have seen nothing yet,
//    moves them little); each mean is scaled by a Wiener gain, its
//    level over its level and its uncertainty (the windows' spread about it
//    over their effective number), so music on a harmonic where there is no
//    hum is left mostly alone. Mains hum is a set of harmonics of one
//    fundamental, so the whole estimate is kept only while most harmonics'
//    means stand clear of their uncertainty at once: a note near a harmonic
//    (which the tracker may follow) leaves most of them empty, and nothing
//    is subtracted. The estimate is computed every few frames on the smoothed phase,
//    interpolated and subtracted from the delayed input.
//
// Rumble: the linear-phase high-pass of engine/linear_rumble.h (30 Hz out,
// 45 Hz in) on the input, before the tracker (rumble near the fundamental
// would disturb it); the look-ahead is shortened by its delay, so the
// module's delay is kAdaptiveHumLatency with either switch. The filter's
// first output (its delay's worth of silence from before the stream, then
// its ringing from the stream's start) would start the tracker on a false
// onset: the estimate starts with the stream's first frame, and the tracker
// takes the unfiltered input until the filter has settled.

#include <cstdint>

#include "engine/linear_rumble.h"

namespace quellix {

inline constexpr double kHumHighestHz = 1000.0;  // the highest harmonic removed
inline constexpr int kHumMaxHarmonics = 20;   // 1 kHz at 50 Hz
inline constexpr int kHumLanes = 4;           // harmonics are processed four at a time
inline constexpr int kHumSlots = 20;          // kHumMaxHarmonics rounded up to kHumLanes
inline constexpr int kHumMaxChannels = 2;
inline constexpr int kAdaptiveHumLatency = 16384;  // frames of look-ahead, at every rate
inline constexpr int kHumMaxHalfBlocks = 24;  // blocks each side of the phase fit, at most
inline constexpr int kHumRing = 160;          // blocks kept: the look-ahead's and a half fit's
inline constexpr int kHumMaxFitBlocks = 64;   // blocks each side of a widened phase fit, at most
inline constexpr int kHumSynthesisRateHz = 11025;  // the estimate is computed at this rate or above
inline constexpr int kHumMaxStride = 16;      // frames between computed points of the estimate, at most
inline constexpr int kHumPoints = 1024;       // computed points per synthesis block, at most
inline constexpr int kHumChunk = 1024;        // frames processed per pass of each step

// One window of two tracking blocks as measured at the look-ahead edge.
struct HumBlock {
  int64_t hbFrame;                             // the window's centre: the block boundary, in frames
  double hbTrack;                              // loop's phase at the window's centre, cycles
  double hbMeasured;                           // measured hum phase there, cycles
  double hbWeight;                             // confidence of hbMeasured (1 / rad^2)
  double hbUsual;                              // the windows' mean confidence over the second before
  double hbKink;                               // turn the change of the loop's frequency at the
                                               // centre gives the window, cycles
  double hbHz;                                 // the oscillators' mean frequency over the window
  double hbHalfSeconds;                        // and the window's half length, seconds
  float hbRe[kHumMaxChannels][kHumSlots];      // demodulated harmonics (complex amplitude)
  float hbIm[kHumMaxChannels][kHumSlots];
  float hbQuality[kHumSlots];                  // each harmonic's reference level over its disturbance
};

// Written by adaptiveHumProcess and adaptiveHumReset only.
struct AdaptiveHumState {
  int32_t ahRate = 0;                          // rate the constants belong to; 0 = none
  float ahNominal = 0;                         // nominal mains frequency of the running estimate
  int32_t ahChannels = 0;                      // channels of the running estimate
  int32_t ahHarmonics = 0;                     // harmonics in use
  double ahNominalFrames = 1;                  // frames of a tracking block at the nominal frequency
  int32_t ahBlockFrames = 1;                   // frames of the running tracking block (whole periods
                                               // of the loop's frequency, a multiple of ahSkip)
  int32_t ahLastBlockFrames = 1;               // and of the block before
  int64_t ahBlockStart = 0;                    // first frame of the running tracking block
  int32_t ahSkip = 1;                          // the tracker demodulates every ahSkip-th frame
  int32_t ahHalfBlocks = 0;                    // blocks each side of the phase fit
  int32_t ahWidestBlocks = 0;                  // and of a widened one, at most
  int64_t ahInput = 0;                         // frames taken in since the estimate started
  int32_t ahDelayAt = 0;                       // next frame of the delay line
  // Tracking (look-ahead edge).
  int32_t ahFill = 0;                          // frames of the running tracking block
  int64_t ahTrackBlocks = 0;                   // tracking blocks finished
  int64_t ahBlocks = 0;                        // windows measured (window j centred at block j + 1's start)
  double ahTrackPhase = 0;                     // loop's phase at the running block's start, cycles
  double ahTrackHz = 0;                        // the tracker's estimate of the mains frequency
  double ahEstimatePhase = 0;                  // and of its phase at ahEstimateFrame, cycles
  int64_t ahEstimateFrame = 0;
  double ahWeightSum = 0;                      // decaying sum of the windows' weights
  double ahSegmentHz = 0;                      // the oscillators' frequency in the running block
  double ahLastSegmentHz = 0;                  // and in the block before
  alignas(16) float ahTrackCos[kHumSlots];     // cos, sin of h * the loop's phase, every ahSkip frames
  alignas(16) float ahTrackSin[kHumSlots];
  alignas(16) float ahTrackRotCos[kHumSlots];  // their turn over ahSkip frames
  alignas(16) float ahTrackRotSin[kHumSlots];
  // Demodulation sums of the running block, plain and weighted by the time into
  // it (0..1), and the weighted ones of the block before: the triangular window
  // of two blocks centred at the running block's start is the plain sum less
  // the weighted one, plus the block before's weighted one.
  alignas(16) float ahSumRe[kHumMaxChannels][kHumSlots];
  alignas(16) float ahSumIm[kHumMaxChannels][kHumSlots];
  alignas(16) float ahRiseRe[kHumMaxChannels][kHumSlots];
  alignas(16) float ahRiseIm[kHumMaxChannels][kHumSlots];
  float ahLastRiseRe[kHumMaxChannels][kHumSlots];
  float ahLastRiseIm[kHumMaxChannels][kHumSlots];
  float ahRefRe[kHumMaxChannels][kHumSlots];   // long-term reference of each harmonic
  float ahRefIm[kHumMaxChannels][kHumSlots];
  float ahDisturbance[kHumSlots];              // mean |block - reference|^2 per harmonic
  HumBlock ahRing[kHumRing];                   // the last kHumRing tracking blocks
  // Synthesis (kAdaptiveHumLatency frames behind).
  int64_t ahOutAt = 0;                         // delayed frames put out since the estimate started
  int64_t ahOutEnd = 0;                        // end of the running synthesis block, in frames
  int64_t ahOutBlocks = 0;                     // synthesis blocks started
  // The estimate is computed every ahStride frames (one point before the block
  // to two after) and interpolated between (4-point Lagrange).
  int32_t ahStride = 1;                        // frames between computed points
  alignas(16) float ahStrideTaps[4][kHumMaxStride];  // interpolation weights of the four points,
                                               // per frame between points
  int64_t ahOutBegin = 0;                      // first frame of the running synthesis block
  alignas(16) float ahCos[kHumSlots];          // cos, sin of h * the smoothed phase (block start only)
  alignas(16) float ahSin[kHumSlots];
  alignas(16) float ahRotCos[kHumSlots];       // their turn per ahStride frames
  alignas(16) float ahRotSin[kHumSlots];
  float ahPoints[kHumMaxChannels][kHumPoints]; // the estimate at the computed points
  float ahEstimate[kHumMaxChannels][kHumChunk]; // and interpolated, for the frames being put out
  alignas(16) float ahAmpRe[kHumMaxChannels][kHumSlots];  // averaged amplitudes, on the smoothed phase
  alignas(16) float ahAmpIm[kHumMaxChannels][kHumSlots];
  double ahAmpWeight[kHumSlots];               // the decaying sum of hbQuality behind ahAmpRe/Im, and the prior's
  double ahAmpSquares[kHumSlots];              // and of its squares
  double ahAmpSpread[kHumSlots];               // and the windows' spread about the mean, so weighted
  alignas(16) float ahAmpGain[kHumSlots];      // the share of each mean subtracted
  float ahDelay[kAdaptiveHumLatency * kHumMaxChannels];   // the look-ahead, interleaved
  int32_t ahDelayFrames = kAdaptiveHumLatency; // its delay: the latency less the rumble filter's
  bool ahRumble = false;                       // the rumble filter is on for the running estimate
  int32_t ahLead = 0;                          // frames the rumble filter puts out before the
                                               // stream's first (its delay): left out of the estimate
  int32_t ahRawFrames = 0;                     // frames after those tracked on the unfiltered input,
                                               // while the filter still rings from the stream's start
  float ahScratch[kHumChunk * kHumMaxChannels];           // a chunk of input without its rumble
  float ahRaw[kHumChunk * kHumMaxChannels];    // the same chunk as it was, the filter's delay later
  LinearRumbleState ahRumbleFilter;            // the rumble high-pass, before the tracker
};

void adaptiveHumReset(AdaptiveHumState& s);
// frames * channels interleaved samples from `in` to `out`, delayed by
// kAdaptiveHumLatency frames, with hum at `mainsHz` (50 or 60; 0 = no hum
// removal) and/or rumble removed. Real-time safe.
void adaptiveHumProcess(AdaptiveHumState& s, int32_t rate, float mainsHz, bool rumble,
                        const float* in, float* out, int channels, int32_t frames);

}  // namespace quellix
