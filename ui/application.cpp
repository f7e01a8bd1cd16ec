#include "ui/application.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include <QApplication>

#include "audio/commands.h"
#include "audio/devices.h"
#include "engine/settings.h"
#include "audio/string_table.h"
#include "formats/sample_format.h"
#include "platform/private_folder.h"
#include "ui/command_line.h"
#include "ui/qt_prompts.h"

namespace quellix {

namespace {

constexpr uint32_t kDefaultDevice = kWaveMapper;

// Start-up ends here without a device to play on: what was tried, and what
// the user can do about it.
constexpr const char* kNoOutputDeviceText =
    "Quellix could not open an output device.\r\r"
    "It asked the sound system (PortAudio, through ALSA) for the devices it can play on, and no "
    "output device answered. A sound server such as PulseAudio or PipeWire may not be running: "
    "start it (or connect a sound card), then start Quellix again.";

// The stored device's name, or none (older preferences, or one too long to
// be a device's).
std::string readDeviceName(Preferences& preferences, std::string_view valueName) {
  std::string name;
  if (!preferences.readText(valueName, SoundSystem::kProductNameLength + 1, &name)) name.clear();
  return name;
}

// What plays is what the panel shows: its starting positions and switches go
// through the setters, which derive the engine's values from them. (The
// engine's construction values are its own: its threshold power, for one, is
// not that of Threshold at the panel's starting position.)
void applyPanelSettings(Processor& processor, PanelSettings& copies) {
  const int32_t values[12] = {copies.threshold,        copies.attenuation,     copies.sensitivity,
                              copies.noiseReductionOn, copies.filtersOn,       copies.rumbleOn,
                              copies.hum50On,          copies.hum60On,         copies.popOn,
                              copies.outputLevelLeft,  copies.outputLevelRight, 0};
  ApplySettings(processor, copies, values);
}

std::string currentFolder() {
  char buffer[kPathCapacity];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace

Application::Application(ApplicationParts parts)
    : sound_(std::move(parts.sound)),
      openPreferences_(std::move(parts.preferences)),
      prompts_(parts.prompts) {
  if (!sound_) sound_ = openSoundSystem();
  if (!openPreferences_) openPreferences_ = [] { return openUserPreferences(); };
  if (!prompts_) {
    ownPrompts_ = std::make_unique<QtPrompts>();
    prompts_ = ownPrompts_.get();
  }
  target_.setHandler([this](const Message& message) {
    if (window_) window_->handleMessage(message);
  });
}

Application::~Application() {
  // The devices' threads end before what their callbacks use goes away.
  transport_.reset();
  if (gProcessor == processor_.get()) gProcessor = nullptr;
  processor_.reset();
  window_.reset();
}

void Application::readPreferences() {
  startupChoices_.selectedInput = kDefaultDevice;
  startupChoices_.selectedOutput = kDefaultDevice;
  startupChoices_.formatCode = kDefaultFormatCode;
  std::unique_ptr<Preferences> preferences = openPreferences_();
  if (!preferences) {
    state_.mruDirectory = currentFolder();
    return;
  }
  if (!preferences->readText("MRUDirectory", kPathCapacity, &state_.mruDirectory) &&
      !preferences->readText("InstallDir", kPathCapacity, &state_.mruDirectory)) {
    state_.mruDirectory = currentFolder();
  }
  uint32_t value = 0;
  if (preferences->readNumber("InDevice", &value)) startupChoices_.selectedInput = value;
  if (preferences->readNumber("OutDevice", &value)) startupChoices_.selectedOutput = value;
  if (preferences->readNumber("InFormat", &value)) startupChoices_.formatCode = value;
  storedInput_ = {startupChoices_.selectedInput, readDeviceName(*preferences, kInDeviceName)};
  storedOutput_ = {startupChoices_.selectedOutput, readDeviceName(*preferences, kOutDeviceName)};
}

bool Application::initInstance() {
  readPreferences();
  char text[256] = {};
  // A code that is no format leaves the text empty.
  formatText(startupChoices_.formatCode, text, sizeof text);
  state_.recordingFormatText = text;

  std::string folder;
  privateDataFolder(&folder);
  loadAppTexts(state_, folder);

  window_ = std::make_unique<MainWindow>(state_, *prompts_, openPreferences_);
  window_->createPanel();
  window_->show();
  window_->repaint();

  processor_ = std::make_unique<Processor>();
  transport_ = std::make_unique<Transport>(*sound_, *processor_, target_, *prompts_, *window_);
  // The program opens every sample format the chain plays: 1 or 2 channels.
  transport_->file().setEveryFormat(true, kEngineChannels);
  DeviceChoices& devices = transport_->devices();
  devices.formatCode = startupChoices_.formatCode;
  window_->attach(*transport_);
  if (!setUpDevices(*transport_)) {
    prompts_->showMessage("Error", kNoOutputDeviceText, MessageIcon::Error);
    return false;
  }
  // Chosen once the devices are listed: by name, as numbers move.
  devices.selectedInput = chooseStoredDevice(devices.inputNames, storedInput_);
  devices.selectedOutput = chooseStoredDevice(devices.outputNames, storedOutput_);

  gProcessor = processor_.get();
  applyPanelSettings(*processor_, state_.panel.copies);
  processor_->Reset();
  window_->setProcessor(processor_.get());
  window_->startPanelTimer();
  return true;
}

void Application::parseCommandLine(std::string_view text) {
  const CommandLineOptions options = parseCommandLineOptions(text);
  if (!options.hasFile || !transport_) return;
  const PathParts parts = splitPath(options.path);
  CurrentFile& file = transport_->file();
  // The path field holds 260 characters with its end; a longer path is
  // refused whole rather than cut to another file's name.
  if (!file.setPath(options.path, parts.fileName)) {
    prompts_->showMessage(state_.messageCaption,
                          "The path of the file is too long to open: at most 259 characters.",
                          MessageIcon::Warning);
    return;
  }
  state_.mruDirectory.assign(parts.directory);
  if (file.openCurrentFile() != 0) return;
  window_->fileOpened();
  if (options.playAfterOpen && transport_->fileOpen()) window_->sendCommand(CMD_PLAY);
}

int programEntry(int argc, char** argv) {
  // The command line is the program's own: no words are taken by Qt.
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  if (text == "--version") {
    std::printf("quellix %s (Quellix, Brightfold; file version 1.0.0.1)\n", QUELLIX_VERSION);
    std::printf("Free software under the GNU General Public License, version 3 or later.\n");
    return 0;
  }
  if (text == "--help") {
    std::printf(
        "Usage: quellix [/PLAY] [FILE.wav]\n"
        "Cleans up recorded audio while you listen: hiss, clicks and pops, rumble and mains hum.\n"
        "  /PLAY   start playing FILE once it is open (\"-PLAY\" works too)\n"
        "  /LOOP, /STICKY, /GLOBAL, /CLOSE   accepted and ignored\n"
        "Everything after the options is the file's path, spaces included.\n"
        "QUELLIX_AUDIO=virtual uses the virtual sound devices (see the README).\n");
    return 0;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("Quellix"));
  QApplication::setOrganizationName(QStringLiteral("Brightfold"));
  QApplication::setApplicationVersion(QStringLiteral("1.3.3"));
  // The window goes only when the program says so (Close may be cancelled).
  QApplication::setQuitOnLastWindowClosed(false);

  Application program;
  // Start-up has said why it could not go on.
  if (!program.initInstance()) return 0;
  if (!text.empty()) program.parseCommandLine(text);
  return QApplication::exec();
}

}  // namespace quellix
