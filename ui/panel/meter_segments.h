#pragma once
// The segment logic of a level meter: how many segments a level lights, the
// held peak marker, the bar's fall, and the clip segment at the top that only
// a reset clears. It draws through a canvas that fills a segment with its
// colour or restores a band of rows from the unlit strip, so it can be tested
// on plain rows as well as shown on a picture.
//
// Thread safety: GUI thread only.

#include <cstdint>

namespace quellix {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kMeterRed{255, 0, 0};
inline constexpr Rgb kMeterYellow{255, 255, 0};
inline constexpr Rgb kMeterGreen{0, 255, 0};

class MeterCanvas {
 public:
  virtual ~MeterCanvas() = default;
  // Fills columns [x0, x1) and rows [y0, y1) with `colour`.
  virtual void fill(int x0, int y0, int x1, int y1, Rgb colour) = 0;
  // Copies columns x0..x1 and rows y0..y1 (both ends included) from the unlit strip.
  virtual void restore(int x0, int y0, int x1, int y1) = 0;
};

class MeterSegments {
 public:
  static constexpr int32_t kFullScale = 255;
  static constexpr int32_t kHoldUpdates = 5;
  static constexpr int32_t kPeakDrop = 2;
  static constexpr int32_t kFallStep = 6;
  static constexpr int32_t kSegmentHeight = 2;
  static constexpr int32_t kSegmentPitch = 4;

  // A meter `width` x `height` pixels.
  MeterSegments(int width, int height);

  // One update with `level` (0 = silence, 255 = full scale, more above it):
  // counted, stored, drawn.
  void setLevel(int32_t level, MeterCanvas& canvas);
  // The drawing step alone, as the meter runs it once when it is made.
  void update(int32_t level, MeterCanvas& canvas);
  // Erases the top segment, which the updates never erase.
  void resetClip(MeterCanvas& canvas) const;

  // The segments that `level` lights (more than count() above full scale).
  int32_t segmentsFor(int32_t level) const;
  Rgb colourOf(int32_t segment) const;

  int32_t count() const { return count_; }
  int32_t redThreshold() const { return red_; }
  int32_t yellowThreshold() const { return yellow_; }
  int32_t litCount() const { return lit_; }
  int32_t heldPeak() const { return held_; }
  uint32_t updateCount() const { return updates_; }
  int32_t level() const { return level_; }
  // Rows of segment i (1 = bottom): [top, top + kSegmentHeight).
  int32_t segmentTop(int32_t segment) const { return bottom_ - kSegmentPitch * (segment - 1) - 2; }

 private:
  void erase(int32_t lo, int32_t hi, MeterCanvas& canvas) const;

  int32_t left_, top_, right_, bottom_;
  int32_t count_;
  int32_t red_, yellow_;
  int32_t lit_ = 0;
  int32_t held_ = 0;
  uint32_t deadline_ = 0;
  uint32_t updates_ = 0;
  int32_t level_ = 0;
};

}  // namespace quellix
