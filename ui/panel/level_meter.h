#pragma once
// A segmented level meter of the panel: the segment logic draws into a
// working copy of the unlit strip, which the window shows; a clean copy
// erases segments. The meter's window takes the mouse (and ignores it), so
// presses on it do not reach the panel.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include <QImage>

#include "ui/panel/meter_segments.h"
#include "ui/panel/picture_widget.h"

namespace quellix {

class LevelMeter {
 public:
  virtual ~LevelMeter() = default;

  void create(QWidget* parent, int stripId, int x, int y, int width, int height);
  // One update of the meter with `level`, then shown.
  virtual void setLevel(int32_t level);
  // Shows the working picture again.
  void redraw();
  // Erases the clip segment at the top.
  void resetClip();
  void destroy();
  bool exists() const { return window_ != nullptr; }

  const MeterSegments& segments() const { return *segments_; }
  const QImage& working() const { return working_; }
  QWidget* window() const { return window_; }

 private:
  PictureWidget* window_ = nullptr;
  QImage working_;
  QImage clean_;
  std::unique_ptr<MeterSegments> segments_;
};

}  // namespace quellix
