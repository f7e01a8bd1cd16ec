#pragma once
// The program on the offscreen platform with the virtual devices (fast
// clock, output to a WAVE file), its preferences in a private file and the
// prompts scripted: the mouse is driven through the window system at panel
// pixels, as a user's would be.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include "platform/prompts.h"
#include "platform/virtual_sound.h"
#include "tests/audio/file_test_support.h"
#include "ui/application.h"

namespace quellix::test {

// Records messages and answers questions from a script (Cancel when it runs out).
struct ScriptedPrompts : RecordingPrompts {
  std::deque<Answer> answers;
  std::vector<std::string> questions;
  Answer askYesNoCancel(std::string_view caption, std::string_view text) override {
    questions.push_back(std::string(caption) + ": " + std::string(text));
    if (answers.empty()) return Answer::Cancel;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  // The files chosen in the next file dialogs ("" cancels; none left
  // cancels; "!N" is a dialog that fails with code N).
  std::deque<std::string> files;
  std::vector<FileDialogRequest> dialogs;
  int dialogError = 0;
  bool chooseFile(const FileDialogRequest& request, std::string* path) override {
    dialogs.push_back(request);
    dialogError = 0;
    if (files.empty()) return false;
    *path = files.front();
    files.pop_front();
    if (!path->empty() && (*path)[0] == '!') {
      dialogError = std::stoi(path->substr(1), nullptr, 0);
      path->clear();
    }
    return !path->empty();
  }
  int lastFileDialogError() const override { return dialogError; }
};

struct RigOptions {
  bool realTimeClock = false;
  bool noOutputDevice = false;
  bool discardOutput = false;  // the virtual output keeps nothing (long runs)
  VirtualFaults faults;        // broken virtual streams
  std::string inputPath;       // what the virtual input plays (looped); empty: a sine
  bool everyFormat = false;    // the virtual devices take 24/32-bit and float too
  bool writePreferences = false;  // write the preferences below before start-up
  std::vector<std::pair<std::string, std::string>> textPreferences;
  std::vector<std::pair<std::string, uint32_t>> numberPreferences;
};

class WindowRig {
 public:
  explicit WindowRig(RigOptions options = {});
  ~WindowRig();

  bool start() { return app->initInstance(); }
  MainWindow& window() { return *app->window(); }
  Transport& transport() { return *app->transport(); }
  Processor& processor() { return *app->processor(); }
  Panel& panel() { return app->window()->panel(); }
  PanelState& panelState() { return app->state().panel; }

  // Mouse at a point of the panel (client coordinates).
  void press(QPoint client, Qt::MouseButton button = Qt::LeftButton);
  void move(QPoint client, Qt::KeyboardModifiers modifiers = {});
  void release(QPoint client, Qt::MouseButton button = Qt::LeftButton);
  void click(QPoint client, Qt::MouseButton button = Qt::LeftButton) {
    press(client, button);
    release(client, button);
  }
  // The middle of button `index` / a point `dy` rows below slider `index`'s top.
  QPoint buttonCentre(int index) const;
  QPoint sliderPoint(int index, int dy) const;

  // Runs the event loop until `done` or about 10 s have passed.
  template <typename Done>
  bool waitFor(Done done) {
    for (int i = 0; i < 2000 && !done(); ++i) pump(5);
    return done();
  }
  void pump(int ms);

  // A 16-bit stereo 44.1 kHz file in the rig's folder.
  std::string writeWave(const std::string& name, const Bytes& data);
  // What the virtual output has received (its data chunk).
  Bytes played() const;

  TempDir dir;
  ScriptedPrompts prompts;
  std::string preferencesPath;
  std::string outputPath;
  std::unique_ptr<Application> app;
};

// Runs `action` on the next modal dialog whose caption starts with `caption`
// once it shows (looked for from the event loop every few milliseconds, for
// up to 10 s). Schedule it before the step that opens the dialog. Deleting
// the returned watch stops it looking.
inline QPointer<QTimer> onModal(const QString& caption, std::function<void(QDialog*)> action) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, caption, action] {
    auto* dialog = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
    if ((dialog && dialog->isVisible() && dialog->windowTitle().startsWith(caption)) || ++*tries > 2000) {
      timer->stop();
      timer->deleteLater();
      if (*tries <= 2000) action(dialog);
    }
  });
  timer->start(5);
  return timer;
}

// Bytes of a 16-bit stereo sine at `amplitude` of full scale.
Bytes sineStereo(size_t frames, double amplitude, double cyclesPerFrame = 0.01);

}  // namespace quellix::test
