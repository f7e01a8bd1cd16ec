/*
 * Keeps the spectrum current while its window is shown. Showing it enables the tap and starts the
 * timer; each tick refreshes the model and asks for a repaint, which draws the stored picture
 * without touching the tap. Hiding undoes both, and closing goes through hiding before it reports
 * back.
 */
#include "ui/frequency_view/frequency_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "ui/frequency_view/frequency_painter.h"

namespace quellix {

namespace {
constexpr int kGap = 8;  // pixels between the main window and this one
}

QRect placeBeside(const QRect& main, const QSize& size, const QRect& screen) {
  // On the wider side of the main window, as wide as fits there (down to
  // the minimum), over it only when neither side has room.
  const int rightRoom = screen.right() - main.right() - kGap;
  const int leftRoom = main.left() - screen.left() - kGap;
  const bool right = rightRoom >= leftRoom;
  const int room = right ? rightRoom : leftRoom;
  // With less than the minimum width on the wider side the full width is kept, and the steps below
  // push the window over the main one.
  QRect r(QPoint(0, main.top()), QSize(room >= kSpectrumMinimumWidth ? std::min(size.width(), room) : size.width(),
                                       size.height()));
  if (right) {
    // QRect's right edge is inclusive, hence the 1: a main window ending at 999 puts this one at
    // 1008.
    r.moveLeft(main.right() + 1 + kGap);
  } else {
    r.moveRight(main.left() - 1 - kGap);
  }
  // Left comes after right and top after bottom, so a window larger than the screen keeps its top
  // left corner visible.
  if (r.right() > screen.right()) r.moveRight(screen.right());
  if (r.left() < screen.left()) r.moveLeft(screen.left());
  if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
  if (r.top() < screen.top()) r.moveTop(screen.top());
  return r;
}

SpectrumWindow::SpectrumWindow(SpectrumTap& tap, const Processor& processor, std::function<void()> closed)
    : QWidget(nullptr, Qt::Window), tap_(tap), processor_(processor), closed_(std::move(closed)) {
  setWindowTitle(QStringLiteral("Spectrum"));
  // Qt no longer clears the background, so paintSpectrum has to fill the whole area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(kSpectrumMinimumWidth, kSpectrumMinimumHeight);
  initSpectrumModel(model_);
}

void SpectrumWindow::showBeside(const QWidget& beside, const QRect& geometry) {
  const QScreen* screen = beside.screen() ? beside.screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  bool onScreen = false;
  // Any overlap with one screen is enough.
  for (const QScreen* s : QGuiApplication::screens()) onScreen |= s->availableGeometry().intersects(geometry);
  if (geometry.isValid() && onScreen) {
    setGeometry(geometry);
  } else {
    setGeometry(placeBeside(beside.frameGeometry(), QSize(kSpectrumDefaultWidth, kSpectrumDefaultHeight), available));
  }
  tap_.enabled.store(1, std::memory_order_relaxed);
  timer_.start(kSpectrumFrameMs, this);
  show();
}

void SpectrumWindow::hideWindow() {
  timer_.stop();
  tap_.enabled.store(0, std::memory_order_relaxed);
  hide();
}

void SpectrumWindow::advance() {
  updateSpectrum(model_, tap_, processor_);
  update();
}

void SpectrumWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSpectrum(p, rect(), model_.picture);
}

void SpectrumWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId()) advance();
}

void SpectrumWindow::closeEvent(QCloseEvent* event) {
  hideWindow();
  event->accept();
  // Only a close event gets here; a direct hideWindow does not run the callback.
  if (closed_) closed_();
}

}  // namespace quellix
