/*
 * Turns mouse events, menu choices and transport messages into processor settings, playback
 * commands and window state. Panel events arrive through PanelWidget. A press records a hold in
 * state_.panel, moves follow it, and the release ends it and applies the slider value or button
 * action. Menu choices and several buttons go through sendCommand, handleMessage and command,
 * which either act here or pass the message to the transport. Construction comes first, then
 * createPanel, attach and setProcessor; handlers check for the pieces they need and do nothing
 * until those exist. The exit paths meet in destroyWindow, which takes the pieces down in a fixed
 * order.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimerEvent>

#include "audio/commands.h"
#include "audio/devices.h"
#include "engine/panel_controls.h"
#include "ui/artwork/artwork.h"
#include "ui/help/help_viewer.h"
#include "ui/menu_bar.h"

namespace quellix {

namespace {

// Subtracted from a slider's pointerOffset to get its position, so an offset of 60 gives position
// 54. Press, drag and release must use the same value, or the slider would jump between them.
constexpr int32_t kPointerToPosition = 6;

// The client area: mouse messages over the panel (the buttons and sliders
// let them through; the meters keep theirs) go to the window's handlers.
class PanelWidget final : public QWidget {
 public:
  // The window is both the Qt parent, which deletes this widget, and the receiver of its mouse
  // events.
  PanelWidget(MainWindow* window) : QWidget(window), window_(window) {
    setFixedSize(kPanelWidth, kPanelHeight);
  }

 protected:
  // Accepting the event, whichever button it was, stops Qt from offering it to the parent window
  // as well.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) window_->leftButtonDown(event->position().toPoint());
    event->accept();
  }
  // A second press in quick succession is a press like any other.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  // A move has no single button of its own, so the whole set of held buttons is passed on and
  // mouseMoved decides whether it counts as a drag.
  void mouseMoveEvent(QMouseEvent* event) override {
    window_->mouseMoved(event->position().toPoint(), event->buttons(), event->modifiers());
    event->accept();
  }
  // Qt delivers the release to the widget that got the press, even with the pointer outside it, so
  // a hold started here also ends here.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) window_->leftButtonUp(event->position().toPoint());
    if (event->button() == Qt::RightButton) window_->rightButtonUp(event->position().toPoint());
    event->accept();
  }

 private:
  MainWindow* window_;
};

// The positions a right-click returns the sliders to, in panel order.
constexpr int32_t kSliderDefaults[kSliderCount] = {54, 0, 54, 49, 49};

}  // namespace

// Builds the frame, the empty client widget and the menu bar; the controls come later, from
// createPanel. The state and prompts are kept by reference and must outlive the window.
// CustomizeWindowHint drops the default title bar buttons, so those wanted are listed one by one,
// with no maximize button.
MainWindow::MainWindow(AppState& state, Prompts& prompts, PreferencesOpener preferences)
    : QMainWindow(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint),
      state_(state),
      prompts_(prompts),
      openPreferences_(std::move(preferences)) {
  // titleBase holds text in the system's 8-bit encoding, hence the conversion.
  setWindowTitle(QString::fromLocal8Bit(state_.titleBase.c_str()));
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(programIcon(size)));
  setWindowIcon(icon);
  panelWidget_ = new PanelWidget(this);
  setCentralWidget(panelWidget_);
  buildMenuBar();
  // The client area is the panel, exactly; the window cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// destroyWindow clears panelMade_ after releasing the panel, so the panel is not released a second
// time here.
MainWindow::~MainWindow() {
  if (panelMade_) destroyPanel(panel_);
}

// The transport gets a bare pointer to the tap while this window keeps ownership, so the tap must
// not be replaced or freed while the transport still uses it.
void MainWindow::attach(Transport& transport) {
  transport_ = &transport;
  recorder_ = std::make_unique<Recorder>(transport, state_.tempFilePath);
  spectrumTap_ = std::make_unique<SpectrumTap>();
  transport.setSpectrumTap(spectrumTap_.get());
}

// ---- The spectrum window ----------------------------------------------------

namespace {

constexpr const char* kSpectrumShownValue = "SpectrumShown";
constexpr const char* kSpectrumPlaceValue = "SpectrumPlace";  // "x y width height"

}  // namespace

// Call it after attach and setProcessor: spectrumCommand returns at once without a tap and a
// processor, and the window would stay hidden. With no preferences store nothing changes.
void MainWindow::restoreSpectrumWindow() {
  if (!openPreferences_) return;
  std::unique_ptr<Preferences> preferences = openPreferences_();
  if (!preferences) return;
  std::string place;
  if (preferences->readText(kSpectrumPlaceValue, 64, &place)) {
    int x = 0, y = 0, w = 0, h = 0;
    // The text "100 80 640 300" becomes a 640 by 300 rectangle at (100, 80). With fewer than four
    // numbers the geometry stays as it was.
    if (std::sscanf(place.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4) spectrumGeometry_ = QRect(x, y, w, h);
  }
  uint32_t shown = 0;
  // spectrumCommand is a toggle; it shows the window here because the window is not yet visible. A
  // missing value, or one other than 1, leaves it hidden.
  if (preferences->readNumber(kSpectrumShownValue, &shown) && shown == 1) spectrumCommand();
}

// Toggles the spectrum window and keeps the menu's check mark in step. The place is read before
// hiding, so the next showing and the preferences can use it.
void MainWindow::spectrumCommand() {
  if (!processor_ || !spectrumTap_) return;
  if (spectrum_ && spectrum_->isVisible()) {
    spectrumGeometry_ = spectrum_->geometry();
    spectrum_->hideWindow();
    checkMenuItem(CMD_SPECTRUM, false);
    return;
  }
  if (!spectrum_) {
    // The callback records the place and clears the check mark, as the hiding branch above does.
    // It captures this, which is sound because the window owns spectrum_. Members are destroyed in
    // reverse order, so spectrum_ also goes before the tap it was given.
    spectrum_ = std::make_unique<SpectrumWindow>(*spectrumTap_, *processor_, [this] {
      spectrumGeometry_ = spectrum_->geometry();
      checkMenuItem(CMD_SPECTRUM, false);
    });
  }
  // Until a place has been restored or recorded, spectrumGeometry_ is an invalid default
  // rectangle.
  spectrum_->showBeside(*this, spectrumGeometry_);
  checkMenuItem(CMD_SPECTRUM, true);
}

void MainWindow::startPanelTimer() { timer_.start(kTimerPeriodMs, this); }

// The flag is set before the call, so destroyPanel runs at the end whatever createPanel returns.
int MainWindow::createPanel() {
  panelMade_ = true;
  // The qualifier is needed because the member function hides the free function of the same name.
  return quellix::createPanel(panelWidget_, panel_);
}

// Returns null for a command without a menu item; callers test for that, so such commands are
// simply skipped.
QAction* MainWindow::menuAction(uint32_t command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::buildMenuBar() {
  quellix::buildMenuBar(
      menuBar(), [this](uint32_t command) { sendCommand(command); }, [this] { menuOpening(); },
      actions_);
}

// Looping and adaptive restoration can change by other routes than their menu items, so both check
// marks are set from the real state each time this runs. Without a transport, looping counts as
// off.
void MainWindow::menuOpening() {
  if (QAction* looped = menuAction(CMD_PLAY_LOOPED)) looped->setChecked(transport_ && transport_->looping());
  if (QAction* adaptive = menuAction(CMD_ADAPTIVE_RESTORATION)) adaptive->setChecked(adaptiveRestoration());
}

// ---- Messages and commands -------------------------------------------------

void MainWindow::handleMessage(const Message& message) {
  // Buffer messages go to the transport even after destroyWindow, since destroyed_ is tested in
  // command() and not here. Before attach they are dropped.
  switch (message.id) {
    case MSG_COMMAND:
      command(static_cast<uint32_t>(message.first), message.second);
      return;
    case UM_OUTBUF_DONE:
    case UM_OUTBUF_QUEUE:
    case UM_INBUF_DONE:
    case UM_INBUF_QUEUE:
      if (transport_) transport_->handleMessage(message);
      return;
    default:
      return;
  }
}

void MainWindow::sendCommand(uint32_t command, uintptr_t second) {
  handleMessage({MSG_COMMAND, command, second});
}

// The low 16 bits are the identifier and the rest are modifier bits: 0x10065 gives id 0x65. The
// first switch holds commands allowed during play-through, the second those that must wait for its
// end. After destroyWindow every command is ignored.
void MainWindow::command(uint32_t first, uintptr_t second) {
  const uint32_t id = first & 0xFFFF;
  // Tested ahead of the range check, so it works whatever its number is relative to that range.
  if (id == CMD_SPECTRUM && !destroyed_) {
    spectrumCommand();
    return;
  }
  if (id < CMD_EXIT || id > CMD_ADAPTIVE_RESTORATION || destroyed_) return;
  switch (id) {
    case CMD_EXIT:
      exitCommand();
      return;
    case CMD_CLOSE:
    case CMD_PLAY:
    case CMD_STOP:
    case CMD_PLAY_LOOPED:
    case CMD_PLAY_THRU:
      // Passes on first rather than id, so the modifier bits reach the transport.
      if (transport_) transport_->handleMessage({MSG_COMMAND, first, second});
      return;
    case CMD_SAVE:
      if (fileOpen()) saveCommand();
      return;
    case CMD_ABOUT:
      aboutCommand();
      return;
    case CMD_CONTENTS:
      contentsCommand();
      return;
    case CMD_ADAPTIVE_RESTORATION:
      adaptiveRestorationCommand();
      return;
    default:
      break;
  }
  // The commands that change files or devices wait while play-through is on
  // (their items are grayed).
  if (!transport_ || transport_->playThrough()) return;
  switch (id) {
    case CMD_OPEN:
      openCommand();
      return;
    case CMD_OPEN_SETTINGS:
      openSettingsCommand();
      return;
    case CMD_SAVE_SETTINGS:
      saveSettingsCommand();
      return;
    case CMD_SELECT_DEVICES:
      selectDevicesCommand();
      return;
    case CMD_RECORD:
      recordCommand();
      return;
    default:
      return;
  }
}

// Playback stops before the question, so after Cancel the window stays open but silent. Yes needs
// no further step here, because the save has already run inside askSaveProcessed. With no file
// open there is no question.
void MainWindow::exitCommand() {
  sendCommand(CMD_STOP);
  if (fileOpen() && askSaveProcessed() == SaveAnswer::Cancel) return;
  destroyWindow();
}

// ---- The timer -------------------------------------------------------------

void MainWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId()) panelTimer();
}

// While playing, each tick copies the processor's levels to the meters; otherwise it sets them to
// 0, so they drop within one timer period of playback ending.
void MainWindow::panelTimer() {
  if (!panelMade_ || destroyed_) return;
  if (transport_ && transport_->playing() && processor_) {
    processor_->GetMeterLeft(&state_.panel.meterLeft);
    processor_->GetMeterRight(&state_.panel.meterRight);
    panel_.leftMeter.setLevel(state_.panel.meterLeft);
    panel_.rightMeter.setLevel(state_.panel.meterRight);
  } else {
    panel_.leftMeter.setLevel(0);
    panel_.rightMeter.setLevel(0);
  }
}

// ---- The mouse -------------------------------------------------------------

QPoint MainWindow::toScreen(QPoint client) const { return panelWidget_->mapToGlobal(client); }

// Starts a hold. Controls are hit-tested in screen coordinates, so their rectangles are refreshed
// first, as the window may have moved. A slider takes the pointer's position at once, while a
// button only changes its look and acts on release.
void MainWindow::leftButtonDown(QPoint client) {
  if (!processor_ || !panelMade_) return;
  const QPoint p = toScreen(client);
  PanelState& s = state_.panel;
  for (BitmapSlider& slider : panel_.sliders) slider.refreshRect();
  for (BitmapButton& button : panel_.buttons) button.refreshRect();
  for (int i = 0; i < kSliderCount; ++i) {
    BitmapSlider& slider = panel_.sliders[i];
    if (!slider.contains(p.x(), p.y())) continue;
    s.dragMode = kDragSlider;
    s.captureCode = kSliderLayout[i].captureCode;
    s.heldSlider = &slider;
    applySliderValue(s.captureCode, slider, slider.pointerOffset(p.y()) - kPointerToPosition);
  }
  for (int i = 0; i < kButtonCount; ++i) {
    BitmapButton& button = panel_.buttons[i];
    if (!button.contains(p.x(), p.y())) continue;
    s.dragMode = kDragButton;
    s.captureCode = kButtonLayout[i].captureCode;
    s.heldButton = &button;
    button.showPressedLook(p.x(), p.y());
  }
}

void MainWindow::mouseMoved(QPoint client, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  PanelState& s = state_.panel;
  // Another button or a Shift or Control key pauses the drag without ending it: the hold stays
  // recorded, and later moves with the left button alone continue it.
  if (!processor_ || buttons != Qt::LeftButton || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
    return;
  if (s.dragMode == kDragNone || s.captureCode == 0) return;
  const QPoint p = toScreen(client);
  if (s.dragMode == kDragSlider && s.heldSlider) {
    s.heldSlider->refreshRect();
    // Only the height is checked, so the pointer may drift sideways off the slider and still drag
    // it. Above or below the band the last position stays.
    if (s.heldSlider->inVerticalBand(p.y()))
      applySliderValue(s.captureCode, *s.heldSlider, s.heldSlider->pointerOffset(p.y()) - kPointerToPosition);
  } else if (s.dragMode == kDragButton && s.heldButton) {
    s.heldButton->refreshRect();
    s.heldButton->showPressedLook(p.x(), p.y());
  }
}

void MainWindow::leftButtonUp(QPoint client) {
  PanelState& s = state_.panel;
  const QPoint p = toScreen(client);
  // The hold is copied to locals because it is cleared before the action runs. A dialog opened by
  // the action runs its own event loop, and mouse events handled there must not find the old hold.
  const int32_t mode = s.dragMode;
  const int32_t code = s.captureCode;
  BitmapSlider* slider = s.heldSlider;
  BitmapButton* button = s.heldButton;
  // The hold ends with every release; the action below may open dialogs.
  s.dragMode = kDragNone;
  s.captureCode = 0;
  s.heldSlider = nullptr;
  s.heldButton = nullptr;
  // Checked after the hold is cleared, so the hold ends even when the processor or panel has gone.
  if (!processor_ || !panelMade_) return;
  if (mode == kDragSlider && slider) {
    slider->refreshRect();
    // Unlike a drag, the release counts only over the slider itself; elsewhere the last dragged
    // position remains.
    if (slider->contains(p.x(), p.y()))
      applySliderValue(code, *slider, slider->pointerOffset(p.y()) - kPointerToPosition);
  } else if (mode == kDragButton && button) {
    button->refreshRect();
    if (button->contains(p.x(), p.y())) {
      // toggle() flips the button and its result is the new state handed to buttonAction.
      // Releasing off the button takes the other branch, which redraws it and runs no action.
      buttonAction(code, button->toggle());
    } else {
      button->showPressedLook(p.x(), p.y());
    }
  }
}

void MainWindow::rightButtonUp(QPoint client) {
  if (!processor_ || !panelMade_) return;
  const QPoint p = toScreen(client);
  for (BitmapSlider& slider : panel_.sliders) slider.refreshRect();
  for (int i = 0; i < kSliderCount; ++i) {
    if (!panel_.sliders[i].contains(p.x(), p.y())) continue;
    const int32_t value = kSliderDefaults[i];
    panel_.sliders[i].setPosition(value);
    switch (i) {
      case kThreshold: processor_->SetThreshold(value); break;
      case kAttenuation: processor_->SetAttenuation(value); break;
      case kSensitivity: processor_->SetSensitivity(value); break;
      case kOutputLeft:
      case kOutputRight:
        // With the lock on, a right-click on either output slider sets both channels to the
        // default and moves the other slider too. With it off, only the clicked channel changes.
        if (i == kOutputLeft || state_.panel.lock == 1) processor_->SetOutputLevelLeft(value);
        if (i == kOutputRight || state_.panel.lock == 1) processor_->SetOutputLevelRight(value);
        if (state_.panel.lock == 1) panel_.sliders[i == kOutputLeft ? kOutputRight : kOutputLeft].setPosition(value);
        break;
      default: break;
    }
  }
}

// Sets the slider, the panel's copy and the processor to the same position; refreshPanel later
// restores the slider from the copy. The capture code says which parameter it is. Callers must
// have checked processor_, which is used here without a test.
void MainWindow::applySliderValue(int32_t captureCode, BitmapSlider& slider, int32_t position) {
  slider.setPosition(position);
  PanelSettings& c = state_.panel.copies;
  const bool locked = state_.panel.lock == 1;
  switch (captureCode) {
    case 2:
      c.threshold = position;
      processor_->SetThreshold(position);
      break;
    case 3:
      c.attenuation = position;
      processor_->SetAttenuation(position);
      break;
    case 4:
      c.sensitivity = position;
      processor_->SetSensitivity(position);
      break;
    case 5:
      c.outputLevelLeft = position;
      processor_->SetOutputLevelLeft(position);
      // The other channel is set directly rather than by a second call, which would see the lock
      // and come back here without end. With the lock on, code 5 and position 54 leave both
      // copies, both levels and both sliders at 54.
      if (locked) {
        c.outputLevelRight = position;
        processor_->SetOutputLevelRight(position);
        panel_.sliders[kOutputRight].setPosition(position);
      }
      break;
    case 6:
      c.outputLevelRight = position;
      processor_->SetOutputLevelRight(position);
      if (locked) {
        c.outputLevelLeft = position;
        processor_->SetOutputLevelLeft(position);
        panel_.sliders[kOutputLeft].setPosition(position);
      }
      break;
    default:
      break;
  }
}

// s is the state after the click, because leftButtonUp has already toggled the button. Most cases
// store it in the panel's copy and pass it to the processor. The caller has checked that
// processor_ exists.
void MainWindow::buttonAction(int32_t captureCode, int32_t s) {
  PanelSettings& c = state_.panel.copies;
  switch (captureCode) {
    case 10:
      c.noiseReductionOn = s;
      processor_->SetNoiseReductionOn(s);
      break;
    case 11:
      c.popOn = s;
      processor_->SetPopOn(s);
      break;
    case 12:
      c.filtersOn = s;
      processor_->SetFiltersOn(s);
      break;
    case 13:
      c.rumbleOn = s;
      processor_->SetRumbleOn(s);
      break;
    case 14:
      c.hum50On = s;
      processor_->SetHum50On(s);
      // When humPartnerAfter answers something other than the partner's present state, the partner
      // is switched off in all three places: button, copy and processor. toggle() only flips, so
      // the button and its copy must agree beforehand.
      if (humPartnerAfter(s, c.hum60On) != c.hum60On) {
        panel_.buttons[kHum60Button].toggle();
        c.hum60On = 0;
        processor_->SetHum60On(0);
      }
      break;
    case 15:
      c.hum60On = s;
      processor_->SetHum60On(s);
      if (humPartnerAfter(s, c.hum50On) != c.hum50On) {
        panel_.buttons[kHum50Button].toggle();
        c.hum50On = 0;
        processor_->SetHum50On(0);
      }
      break;
    case 16:
      panel_.leftMeter.resetClip();
      panel_.rightMeter.resetClip();
      break;
    case 17:
      // Turning the lock on does not align the two output levels; they meet when one of the
      // sliders is next moved.
      state_.panel.lock = s;
      break;
    case 20: {
      BitmapButton& play = panel_.buttons[kPlayButton];
      // With no file and no play-through there is nothing to play, so the click's toggle is
      // undone. Past this test transport_ cannot be null, which is why playing() is called below
      // without a check.
      if (!fileOpen() && !(transport_ && transport_->playThrough())) {
        play.toggle();
      } else if (s == 1) {
        sendCommand(CMD_PLAY);
        // Pressed only when something plays (an output that failed plays nothing).
        if (transport_->playing()) {
          play.setOn();
        } else {
          play.setOff();
        }
      } else {
        sendCommand(CMD_STOP);
        play.setOff();
      }
      break;
    }
    case 21:
      processor_->SetProcessingOn(s);
      break;
    case 22:
      if (fileOpen()) sendCommand(CMD_SAVE);
      // The button springs back once the save is done. The save may show dialogs, and the window
      // can be closed meanwhile, so the panel is checked again before it is touched.
      if (panelMade_ && !destroyed_) panel_.buttons[kApplyButton].toggle();
      break;
    case 23:
      sendCommand(CMD_STOP);
      if (fileOpen() && askSaveProcessed() == SaveAnswer::Cancel) return;
      destroyWindow();
      break;
    default:
      break;
  }
}

// ---- Closing ---------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  // After destroyWindow a further close is accepted without asking the save question again.
  if (destroyed_) {
    event->accept();
    return;
  }
  if (transport_ && transport_->playing()) sendCommand(CMD_STOP);
  if (fileOpen() && askSaveProcessed() == SaveAnswer::Cancel) {
    // Ignoring the event is what keeps the window open after Cancel.
    event->ignore();
    return;
  }
  destroyWindow();
  event->accept();
}

// Safe to reach by several routes, since the flag lets the teardown run once. It is set first, so
// commands arriving during the teardown are refused.
void MainWindow::destroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  // The Processor is no longer the panel's; its owner releases it once the
  // devices that may still call back into it are closed.
  adaptiveAtClose_ = adaptiveRestoration();
  // Cleared only after adaptiveAtClose_ was taken, because that setting is read from the processor
  // and writePreferences needs it later.
  processor_ = nullptr;
  gProcessor = nullptr;
  recorder_.reset();
  timer_.stop();
  if (panelMade_) {
    destroyPanel(panel_);
    panelMade_ = false;
  }
  // Must come before the spectrum window is hidden: writePreferences stores whether it is visible,
  // and would otherwise record 0 each time.
  writePreferences();
  if (spectrum_) spectrum_->hideWindow();
  hide();
  // Queued: it ends the event loop once that runs (quit() outside it does
  // nothing, so a window destroyed in a test leaves later loops alone).
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                            Qt::QueuedConnection);
}

void MainWindow::writePreferences() {
  if (!openPreferences_) return;
  std::unique_ptr<Preferences> preferences = openPreferences_();
  // Nothing is written, and nothing said, when the store cannot be opened.
  if (!preferences) return;
  preferences->writeText("MRUDirectory", state_.mruDirectory);
  // Only once the help window was shown; its place stays for the next run.
  if (const std::string place = helpPlaceText(this); !place.empty())
    preferences->writeText(kHelpWindowPlace, place);
  const bool spectrumShown = spectrum_ && spectrum_->isVisible();
  if (spectrumShown) spectrumGeometry_ = spectrum_->geometry();
  preferences->writeNumber(kSpectrumShownValue, spectrumShown ? 1 : 0);
  // If the spectrum window has no known place, nothing is written and an earlier stored text
  // stays. Otherwise the text has the form restoreSpectrumWindow reads, such as "100 80 640 300".
  if (spectrumGeometry_.isValid()) {
    const QRect& g = spectrumGeometry_;
    preferences->writeText(kSpectrumPlaceValue, std::to_string(g.x()) + " " + std::to_string(g.y()) + " " +
                                                    std::to_string(g.width()) + " " + std::to_string(g.height()));
  }
  // Uses the value saved by destroyWindow, as processor_ is already null at this point.
  preferences->writeNumber(kAdaptivePreference, adaptiveAtClose_ ? 1 : 0);
  if (transport_) {
    const DeviceChoices& devices = transport_->devices();
    preferences->writeNumber("InDevice", devices.selectedInput);
    preferences->writeNumber("OutDevice", devices.selectedOutput);
    preferences->writeText(kInDeviceName, storedDevice(devices.inputNames, devices.selectedInput).name);
    preferences->writeText(kOutDeviceName, storedDevice(devices.outputNames, devices.selectedOutput).name);
    preferences->writeNumber("InFormat", devices.formatCode);
  }
  preferences->flush();
}

// ---- What the transport and the commands change ---------------------------

void MainWindow::refreshPanel() {
  // Moves the controls only. Whoever changed the copies must also pass the values to the
  // processor. The lock comes from the panel state, not from the copies.
  if (!panelMade_) return;
  const PanelSettings& c = state_.panel.copies;
  panel_.buttons[kNoiseReductionButton].setState(c.noiseReductionOn);
  panel_.buttons[kFiltersButton].setState(c.filtersOn);
  panel_.buttons[kPopButton].setState(c.popOn);
  panel_.buttons[kRumbleButton].setState(c.rumbleOn);
  panel_.buttons[kHum50Button].setState(c.hum50On);
  panel_.buttons[kHum60Button].setState(c.hum60On);
  panel_.buttons[kLockButton].setState(state_.panel.lock);
  panel_.sliders[kThreshold].setPosition(c.threshold);
  panel_.sliders[kAttenuation].setPosition(c.attenuation);
  panel_.sliders[kSensitivity].setPosition(c.sensitivity);
  panel_.sliders[kOutputLeft].setPosition(c.outputLevelLeft);
  panel_.sliders[kOutputRight].setPosition(c.outputLevelRight);
}

// Sets a definite state instead of toggling, so repeated calls with the same value do no harm.
// Calls before the panel is made or after its release are ignored.
void MainWindow::showPlayButton(bool pressed) {
  if (!panelMade_) return;
  if (pressed) {
    panel_.buttons[kPlayButton].setOn();
  } else {
    panel_.buttons[kPlayButton].setOff();
  }
}

void MainWindow::clearOutputMeters() {
  if (!panelMade_) return;
  panel_.leftMeter.setLevel(0);
  panel_.rightMeter.setLevel(0);
}

void MainWindow::updateWindowTitle() {
  std::string title = state_.titleBase;
  if (fileOpen()) title += " - " + transport_->file().fileName();
  // The capacity leaves room for a terminating zero: a capacity of 80 would keep 79 bytes. The cut
  // counts bytes, before the conversion to QString.
  if (title.size() >= kWindowTitleCapacity) title.resize(kWindowTitleCapacity - 1);
  setWindowTitle(QString::fromLocal8Bit(title.c_str()));
}

void MainWindow::enableMenuItem(uint32_t command, bool enabled) {
  if (QAction* action = menuAction(command)) action->setEnabled(enabled);
}

void MainWindow::checkMenuItem(uint32_t command, bool checked) {
  if (QAction* action = menuAction(command)) action->setChecked(checked);
}

void MainWindow::redrawMenuBar() { menuBar()->update(); }

// The save runs from the callback, through the same path as the menu command, so callers must not
// save again on Yes. They need only test for Cancel, which means the window stays.
SaveAnswer MainWindow::askSaveProcessed() {
  // Saving runs while the question is still on the screen.
  switch (prompts_.askSaveProcessed(state_.messageCaption, "Save processed audio file?",
                                    [this] { sendCommand(CMD_SAVE); })) {
    case Answer::Yes:
      return SaveAnswer::Yes;
    case Answer::No:
      return SaveAnswer::No;
    case Answer::Cancel:
      break;
  }
  return SaveAnswer::Cancel;
}

}  // namespace quellix
