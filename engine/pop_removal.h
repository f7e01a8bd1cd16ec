#pragma once
// State of the pop-removal module: a 2048-frame delay line per channel with a
// click detector looking at its middle and a linear-prediction repair.

#include <atomic>
#include <cstdint>

namespace quellix {

inline constexpr int kPopRingSize = 2048;     // slots of every ring; also the module's latency
inline constexpr int kPopLatency = 2048;
inline constexpr int kPopModelSize = 128;     // samples the predictor is fitted to
inline constexpr int kPopOrder = 16;          // prediction order
inline constexpr int kPopMaxStretch = 256;    // room for one repaired stretch (at most 189)

// One channel's share. Written only by RemovePops (processing thread) and
// Reset; the coefficients survive Reset.
struct PopChannel {
  float popLastRatio = 0;                     // detection ratio of the previously examined sample
  float popHistory[kPopRingSize];             // the delay line; repairs are written into it
  float popPower[kPopRingSize];               // x^2 of each input sample at its slot
  float popSignedPower[kPopRingSize];         // x*|x| of each input sample at its slot
  float popEnergy = 0;                        // running sum of popPower: energy of the last 2048 inputs
  int32_t popSinceOnset = 0;                  // detector counter; 0 while idle
  int32_t popSinceLast = 0;                   // detector counter; 0 while idle
  float popCoefficients[kPopOrder] = {};      // a1..a16 of the latest estimate; zero before the first
  // Scratch of one repair.
  float popModelInput[kPopModelSize];         // history before the stretch, oldest first
  float popForward[kPopMaxStretch];           // forward prediction over the stretch
  float popBackward[kPopMaxStretch];          // backward prediction, from the end of the stretch
  float popBurgForward[kPopModelSize];        // forward errors of the Burg recursion
  float popBurgBackward[kPopModelSize];       // backward errors of the Burg recursion
};

struct PopRemovalState {
  // T: written by the GUI thread's SetSensitivity, read once per RemovePops call.
  std::atomic<float> popSensitivityFactor{0.0f};
  int32_t popWritePos = 0;                    // slot the next frame occupies, shared by both channels
  PopChannel popChannel[2];                   // 0 mono or left, 1 right
};

// Burg's method: fits `order` coefficients to `count` samples (oldest first).
// `forward` and `backward` are scratch of `count` floats. Returns true when the
// estimate completed. On failure at order k, coefficients 1..k-1 hold the
// model of the orders completed and the rest are zero, so a repair after
// digital silence predicts silence.
bool EstimateBurg(const float* samples, int count, int order, float* coefficients,
                  float* forward, float* backward);

// Linear prediction: `recent` holds the `order` most recent values, newest
// first, and is used as the running state (it is modified). Writes `count`
// predictions to `out`.
void Extrapolate(float* recent, const float* coefficients, int order, int count, float* out);

}  // namespace quellix
