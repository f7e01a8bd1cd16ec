/*
 * Turns a Sensitivity position into a click threshold on a geometric scale, so the midpoint 54
 * gives 8.
 */
#include "engine/adaptive_scales.h"

#include <algorithm>
#include <cmath>

namespace quellix {

double clickDeviationsAt(int32_t position) {
  const double fromTop = std::clamp(position / kScaleSpan, 0.0, 1.0);  // 0 at 100 %, 1 at 0 %
  return kMostSensitiveDeviations *
         std::pow(kLeastSensitiveDeviations / kMostSensitiveDeviations, fromTop);
}

}  // namespace quellix
