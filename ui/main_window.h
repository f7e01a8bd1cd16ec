#pragma once
// The main window: the panel under a menu bar, where everything the user
// does arrives. It turns presses, drags and releases over the panel's
// controls into parameter changes and commands, feeds the meters from a
// 20 ms timer, dispatches the menu's and the transport's commands, and ends
// the program (the save question, the panel released, preferences written).
//
// Thread safety: GUI thread only; device threads reach it through the
// message target only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QBasicTimer>
#include <QMainWindow>
#include <QPoint>
#include <QRect>

#include "audio/recorder.h"
#include "audio/transport.h"
#include "audio/transport_view.h"
#include "engine/processor.h"
#include "platform/message_target.h"
#include "platform/preferences.h"
#include "platform/prompts.h"
#include "ui/app_state.h"
#include "ui/panel/panel.h"
#include "ui/frequency_view/frequency_window.h"

class QAction;

namespace quellix {

using PreferencesOpener = std::function<std::unique_ptr<Preferences>()>;

// The preferences' texts that keep the selected devices' names beside their
// numbers ("InDevice", "OutDevice"); empty for the default device.
inline constexpr char kInDeviceName[] = "InDeviceName";
inline constexpr char kOutDeviceName[] = "OutDeviceName";
// The preferences' text that keeps the help window's place.
inline constexpr char kHelpWindowPlace[] = "HelpWindow";

class MainWindow final : public QMainWindow, public TransportView {
 public:
  static constexpr int kTimerPeriodMs = 20;
  static constexpr const char* kAdaptivePreference = "AdaptiveRestoration";  // a number, 0 or 1

  MainWindow(AppState& state, Prompts& prompts, PreferencesOpener preferences);
  ~MainWindow() override;

  // The pieces that exist from the device set-up on.
  void attach(Transport& transport);
  Recorder* recorder() { return recorder_.get(); }
  // The Processor the panel drives (none before start-up made it and after
  // the window was destroyed).
  // Also applies the Adaptive Restoration preference to it.
  void setProcessor(Processor* processor);
  // Options > Adaptive Restoration: every module of the processor adaptive.
  bool adaptiveRestoration() const;
  Processor* processor() const { return processor_; }
  void startPanelTimer();

  int createPanel();
  Panel& panel() { return panel_; }
  QWidget* panelWidget() const { return panelWidget_; }
  QAction* menuAction(uint32_t command) const;

  // The transport's file has just been opened: it becomes the current file
  // and gets its output device, or, in a format Quellix does not process, is
  // closed after saying so.
  void fileOpened();

  // A message posted to the window or sent to it.
  void handleMessage(const Message& message);
  // Sends a command (its identifier with any modifier bits) and returns when
  // it has been handled.
  void sendCommand(uint32_t command, uintptr_t second = 0);

  // The mouse over the panel, in client coordinates.
  void leftButtonDown(QPoint client);
  void mouseMoved(QPoint client, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  void leftButtonUp(QPoint client);
  void rightButtonUp(QPoint client);
  // One tick of the panel timer.
  void panelTimer();

  // The window's end: the Processor gone, the timer stopped, the panel
  // released, the preferences written and the program told to quit.
  void destroyWindow();
  bool destroyed() const { return destroyed_; }
  // Sets the controls from the panel's copies.
  void refreshPanel();

  // TransportView
  void showPlayButton(bool pressed) override;
  void clearOutputMeters() override;
  void updateWindowTitle() override;
  void enableMenuItem(uint32_t command, bool enabled) override;
  void checkMenuItem(uint32_t command, bool checked) override;
  void redrawMenuBar() override;
  SaveAnswer askSaveProcessed() override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenuBar();
  void menuOpening();
  void command(uint32_t first, uintptr_t second);
  void exitCommand();
  void saveCommand();
  void openCommand();
  void openSettingsCommand();
  void adaptiveRestorationCommand();
  void saveSettingsCommand();
  void contentsCommand();
  void aboutCommand();
  void selectDevicesCommand();
  void recordCommand();
  // Options > Spectrum, and the window as the preferences left it.
  void spectrumCommand();
  void restoreSpectrumWindow();
  // The file dialogs' common steps: the chosen full path (true), or false
  // after a cancel or a failure (which is reported). The folder of a chosen
  // file is where the next dialog starts.
  bool chooseFile(FileDialogRequest::Kind kind, const std::string& title, const char* filter,
                  const char* defaultExtension, std::string* path, int filterIndex = 0);
  void applySliderValue(int32_t captureCode, BitmapSlider& slider, int32_t position);
  void buttonAction(int32_t captureCode, int32_t state);
  void writePreferences();
  bool fileOpen() const { return transport_ && transport_->fileOpen(); }
  QPoint toScreen(QPoint client) const;

  AppState& state_;
  Prompts& prompts_;
  PreferencesOpener openPreferences_;
  Transport* transport_ = nullptr;
  std::unique_ptr<Recorder> recorder_;
  Processor* processor_ = nullptr;
  std::unique_ptr<SpectrumTap> spectrumTap_;   // outlives the transport's use of it
  std::unique_ptr<SpectrumWindow> spectrum_;   // made when first shown
  QRect spectrumGeometry_;                     // its last place (preferences)
  QWidget* panelWidget_ = nullptr;
  Panel panel_;
  bool panelMade_ = false;
  QBasicTimer timer_;
  std::map<uint32_t, QAction*> actions_;
  bool destroyed_ = false;
  bool settingsFolderShown_ = false;
  bool adaptiveAtClose_ = false;      // Adaptive Restoration when the window closed, for the preferences  // Open Settings has started in the presets folder once
};

}  // namespace quellix
