#pragma once
// The "Spectrum" window: a window of its own beside the panel that draws
// the spectrum model 30 times a second while it is shown. Showing it turns
// the transport's tap on; hiding it turns it off, so the audio threads copy
// nothing while nobody looks.
//
// Thread safety: GUI thread only.

#include <QBasicTimer>
#include <QWidget>
#include <functional>

#include "audio/frequency_tap.h"
#include "engine/processor.h"
#include "ui/frequency_view/frequency_model.h"

namespace quellix {

inline constexpr int kSpectrumFrameMs = 33;  // a frame every 33 ms: 30 per second
inline constexpr int kSpectrumDefaultWidth = 640;
inline constexpr int kSpectrumDefaultHeight = 360;
inline constexpr int kSpectrumMinimumWidth = 320;
inline constexpr int kSpectrumMinimumHeight = 200;

class SpectrumWindow final : public QWidget {
 public:
  // `closed` runs when the user closes the window (the menu's check mark).
  SpectrumWindow(SpectrumTap& tap, const Processor& processor, std::function<void()> closed);

  // Shows the window at `geometry` when it is a valid place on a screen,
  // else beside `beside` on its screen.
  void showBeside(const QWidget& beside, const QRect& geometry);
  void hideWindow();
  const SpectrumPicture& picture() const { return model_.picture; }
  // One frame now, as the timer does.
  void advance();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  SpectrumTap& tap_;
  const Processor& processor_;
  std::function<void()> closed_;
  SpectrumModel model_;
  QBasicTimer timer_;
};

// A place for a window of `size` beside `main` (right of it, else left of
// it, else over it) inside `screen`.
QRect placeBeside(const QRect& main, const QSize& size, const QRect& screen);

}  // namespace quellix
