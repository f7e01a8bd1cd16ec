#pragma once
// The program's run: start-up in its order (preferences, texts, the window
// and its panel, the devices, the Processor, the panel timer), the command
// line, and the pieces that live until the end.
//
// Thread safety: GUI thread only.

#include <memory>
#include <string_view>

#include "audio/devices.h"
#include "audio/transport.h"
#include "engine/processor.h"
#include "platform/preferences.h"
#include "platform/prompts.h"
#include "platform/sound_system.h"
#include "ui/app_state.h"
#include "ui/main_window.h"
#include "ui/qt_message_target.h"

namespace quellix {

struct ApplicationParts {
  std::unique_ptr<SoundSystem> sound;        // default: openSoundSystem()
  PreferencesOpener preferences;              // default: the user's own
  Prompts* prompts = nullptr;                 // default: Qt's dialogs
};

class Application {
 public:
  explicit Application(ApplicationParts parts = {});
  // Closes the devices first, then lets the Processor and the window go.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // True when the window is up, the devices are set up and the Processor and
  // the timer run; false after telling the user why not.
  bool initInstance();
  // Obeys the command line: options, then the file to open (and play).
  void parseCommandLine(std::string_view text);

  AppState& state() { return state_; }
  MainWindow* window() { return window_.get(); }
  Transport* transport() { return transport_.get(); }
  Processor* processor() { return processor_.get(); }
  QtMessageTarget& messageTarget() { return target_; }
  Prompts& prompts() { return *prompts_; }
  // The device choices read at start-up (the transport's from the device
  // set-up on, where the stored devices are chosen by name).
  const DeviceChoices& startupChoices() const { return startupChoices_; }

 private:
  void readPreferences();

  AppState state_;
  DeviceChoices startupChoices_;
  StoredDevice storedInput_;
  StoredDevice storedOutput_;
  std::unique_ptr<SoundSystem> sound_;
  PreferencesOpener openPreferences_;
  std::unique_ptr<Prompts> ownPrompts_;
  Prompts* prompts_;
  QtMessageTarget target_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Processor> processor_;
  std::unique_ptr<Transport> transport_;
};

// The program: --version and --help, else start-up, the command line and
// the event loop. Returns the exit code.
int programEntry(int argc, char** argv);

}  // namespace quellix
