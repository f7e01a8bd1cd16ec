#pragma once
// State of the adaptive click removal.
//
// Method: per channel, windows of 2048 samples are examined in a delay line.
// An autoregressive model of order 32 is fitted to each window (Levinson-
// Durbin on its Hann-windowed autocorrelation); samples whose prediction
// residual exceeds k robust deviations (1.4826 * median |residual| over the
// window, or 0.7 times that over the blocks of about 3 ms around the sample when
// larger, so that the pulses of voiced speech pass; k set by Sensitivity) are
// flagged, and flags closer than a short gap merge into one run; each flag is
// weighed against the limit of its own block, also after the window, so a run
// that starts at the window's end does not run on into louder material. The
// run starts two samples before its first flag and ends two after the last
// sample whose backward residual (the model run against time) passes half
// the limit: the forward residual rings on for the model's order after a
// click, the backward one stops with it. Each run is replaced by the
// least-squares AR interpolation (Janssen, Veldhuis and Vries; Godsill and
// Rayner): the values that minimise the model's residual energy given the 32
// samples on each side, solved as a banded Toeplitz system by Cholesky; an
// interpolation that rises well above its surroundings is not used. Where
// a window had repairs, the clicks have biased the model: it is fitted again
// to the repaired window and the window, as it came, is examined afresh with
// it (a third time where that pass still took out more than 0.1 % of the
// window's energy); a refit whose residual deviates more than the fit before
// is dropped. In stereo, a run repaired in one channel is repaired in the
// other too where that channel's residual passes half its limit there (a
// click is in both). Runs are at most 10 ms (and at most 512 samples); longer
// disturbances are left as they are. Dense crackle is a sequence of such
// runs, each repaired from the repaired samples before it.

#include <atomic>
#include <cstdint>

#include "engine/repair_log.h"

namespace quellix {

inline constexpr int kClickOrder = 32;             // AR model order
inline constexpr int kClickWindow = 2048;          // samples per fitted window
inline constexpr int kClickMaxRun = 512;           // longest repair in samples
inline constexpr int kClickLookBack = 64;          // samples kept before a window (>= order)
inline constexpr int kClickLookAhead = kClickMaxRun + 2 * kClickOrder;  // after a window
inline constexpr int kClickLatency = kClickWindow + kClickLookAhead;   // frames of delay
inline constexpr int kClickRingSize = 4096;        // power of two > look-back + latency
inline constexpr int kClickSegment = kClickLookBack + kClickLatency;  // samples of one analysis
inline constexpr int kClickMinBlock = 128;         // samples per local deviation, at the least
inline constexpr int kClickMaxBlock = 512;         // and at the most
inline constexpr int kClickScanned = kClickWindow + kClickLookAhead - kClickOrder;  // samples a run may cover
inline constexpr int kClickBlocks = (kClickScanned + kClickMinBlock - 1) / kClickMinBlock;

// One repair of a window: its first segment index and its length.
struct AdaptiveClicksRun {
  int32_t first;
  int32_t length;
};

// A window's runs advance its scan by at least three samples each.
inline constexpr int kClickKeptRuns = kClickWindow / 2;

// One channel's delay line and what its last window left for the other
// channel; written by adaptiveClicksProcess and adaptiveClicksReset.
struct AdaptiveClicksChannel {
  float ring[kClickRingSize];                      // the delay line; repairs are written into it
  int64_t skipUntil = -1;                          // end of a run too long to repair, + a margin
  AdaptiveClicksRun runs[kClickKeptRuns];          // the last window's repairs
  int32_t runCount = 0;                            // entries of runs in use
  double model[kClickOrder + 1];                   // the error filter the last window was repaired with
  float limit[kClickBlocks];                       // and its flag limit per block
};

struct AdaptiveClicksState {
  // Written by the GUI thread (one store), read once per window.
  std::atomic<float> acThreshold{8.0f};            // k: robust deviations that flag a sample
  int64_t acPosition = 0;                          // samples written per channel since reset
  int32_t acRepairs = 0;                           // runs repaired since reset (for tests and tools)
  RepairLog* acLog = nullptr;                      // where each repair is recorded, when given
  int64_t acLogOffset = 0;                         // stream frame of position 0, for the log
  AdaptiveClicksChannel acChannel[2];              // 0 mono or left, 1 right
  // Scratch of one window.
  float acSegment[kClickSegment];                  // look-back, window and look-ahead, in order
  float acResidual[kClickSegment];                 // prediction error at each segment sample
  float acWindowed[kClickWindow + kClickOrder + 16];  // Hann-windowed window, zeros after it
  float acMagnitudes[kClickBlocks];                // the window's block deviations, for their median
  float acBlockDeviation[kClickBlocks];            // local robust deviation per block of the window
                                                   // and the look-ahead after it
  float acBlockLimit[kClickBlocks];                // flag limit per block
  float acBlockPeak[kClickBlocks];                 // largest |residual| per block, with its deviation
  int32_t acRefreshedEnd = 0;                      // residual changed by repairs below this index
  int32_t acBlockSize = 128;                       // samples per block at the stream's rate
  double acCoefficients[kClickOrder + 1];          // error filter b: b0 = 1, bj = -aj
  double acAutocorrelation[kClickOrder + 1];
  // Scratch of one repair.
  double acBand[kClickMaxRun][kClickOrder + 1];    // Cholesky factor of the banded system
  double acKnown[kClickMaxRun + kClickOrder];      // known part of each residual over the run
  double acSolution[kClickMaxRun];                 // right side, then the repaired values
  double acChange = 0.0;                           // energy the window's repairs took out
  AdaptiveClicksRun acRuns[kClickWindow];          // the window's repairs, for the log (one per
                                                   // sample at most: runs do not overlap)
  int32_t acRunCount = 0;                          // entries of acRuns in use
  float acSaved[kClickMaxRun];                     // a run's samples before its repair
  float acKept[kClickSegment];                     // the segment as the previous pass repaired it
  float acDeviation = 0.0f;                        // the window's robust deviation under the fit
  float acK = 8.0f;                                // the threshold the window is examined with
  int32_t acScannedEnd = 0;                        // residual and limits are known below this index
  float acHann[kClickWindow];                      // analysis window of the fit; constant
};

// Constants; call once before anything else.
void adaptiveClicksInit(AdaptiveClicksState& s);
void adaptiveClicksReset(AdaptiveClicksState& s);
// Threshold in robust deviations.
void adaptiveClicksSetThreshold(AdaptiveClicksState& s, double deviations);
// frames * channels interleaved samples from `in` to `out`, delayed by
// kClickLatency frames. `rate` sets the longest repair (10 ms). Real-time safe.
void adaptiveClicksProcess(AdaptiveClicksState& s, int32_t rate, const float* in, float* out,
                           int channels, int32_t frames);

}  // namespace quellix
