#include "ui/panel/meter_segments.h"

#include <algorithm>

namespace quellix {

MeterSegments::MeterSegments(int width, int height)
    : left_(0),
      top_(0),
      right_(width - 1),
      bottom_(height - 1),
      count_((bottom_ - top_ + 2) / kSegmentPitch),
      red_(count_ * 900 / 1000),
      yellow_(count_ * 700 / 1000) {}

int32_t MeterSegments::segmentsFor(int32_t level) const {
  // 64-bit: a level far above full scale must not overflow the product.
  return static_cast<int32_t>((int64_t{count_} * level + kFullScale / 2) / kFullScale);
}

Rgb MeterSegments::colourOf(int32_t segment) const {
  if (segment >= red_) return kMeterRed;
  if (segment >= yellow_) return kMeterYellow;
  return kMeterGreen;
}

void MeterSegments::erase(int32_t lo, int32_t hi, MeterCanvas& canvas) const {
  if (hi < lo) return;
  canvas.restore(left_, bottom_ - kSegmentPitch * hi, right_, bottom_ - kSegmentPitch * (lo - 1));
}

void MeterSegments::setLevel(int32_t level, MeterCanvas& canvas) {
  ++updates_;
  level_ = level;
  update(level, canvas);
}

void MeterSegments::update(int32_t level, MeterCanvas& canvas) {
  const int32_t n = segmentsFor(level);

  // The held peak: a new one at the top of the bar, or the old one expired.
  if (n >= held_ && n >= lit_) {
    held_ = n;
    deadline_ = updates_ + kHoldUpdates;
  } else if (held_ > 0 && deadline_ <= updates_) {
    if (held_ >= lit_) erase(std::max(held_ - kPeakDrop, lit_) + 1, std::min(held_, count_ - 1), canvas);
    held_ = 0;
  }

  // The bar: up at once, down by the fall step (the top segment stays lit).
  if (n > lit_) {
    // Segments above the strip draw nothing.
    for (int32_t i = lit_ + 1; i <= std::min(n, count_); ++i) {
      const int32_t y = segmentTop(i);
      canvas.fill(left_, y, right_, y + kSegmentHeight, colourOf(i));
    }
    lit_ = n;
  } else if (n < lit_) {
    if (held_ != 0 && lit_ > held_ - kPeakDrop) {
      lit_ = held_ - kPeakDrop;
      if (lit_ <= 0) {
        lit_ = 0;
        return;
      }
    }
    const int32_t fallen = std::max(lit_ - kFallStep, 0);
    erase(fallen + 1, std::max(std::min(lit_, count_ - 1), 0), canvas);
    lit_ = fallen;
  }
}

void MeterSegments::resetClip(MeterCanvas& canvas) const {
  canvas.restore(left_, top_, right_, bottom_ - kSegmentPitch * (count_ - 1));
}

}  // namespace quellix
