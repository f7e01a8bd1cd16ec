/*
 * Assembles the application from replaceable parts (virtual or silent sound, a private preferences
 * file, scripted prompts), drives it with mouse events and reads back what it played. The
 * constructor only builds it: a test calls start() before it touches the window or the transport.
 * Points go from panel pixels through inWindow to the top-level window's handle, and the sound
 * comes back through the WAVE file at outputPath. Handling happens in the event loop, which pump
 * runs for the tests' waits.
 */
#include "tests/ui/window_rig.h"

#include <cmath>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWindow>

#include "audio/commands.h"
#include "platform/virtual_sound.h"
#include "tests/audio/silent_machine.h"

namespace quellix::test {

namespace {

// 2 channels of 16 bits make 4 bytes a frame, and 44100 frames of 4 bytes make 176400 bytes a
// second.
constexpr WaveFormat kStereo16 = {1, 2, 44100, 176400, 4, 16, 0};

}  // namespace

WindowRig::WindowRig(RigOptions options) {
  preferencesPath = dir.file("preferences.conf");
  outputPath = dir.file("out.wav");
  if (options.writePreferences) {
    std::unique_ptr<Preferences> p = openPreferencesFile(preferencesPath);
    for (const auto& [name, value] : options.textPreferences) p->writeText(name, value);
    for (const auto& [name, value] : options.numberPreferences) p->writeNumber(name, value);
    // The application opens this file by its path for itself, so the values must have been written
    // out before start().
    p->flush();
  }
  ApplicationParts parts;
  if (options.noOutputDevice) {
    parts.sound = std::make_unique<SilentMachine>();
  } else {
    VirtualSoundOptions sound;
    sound.fastClock = !options.realTimeClock;
    if (!options.discardOutput) sound.outputPath = outputPath;
    sound.inputPath = options.inputPath;
    sound.everyFormat = options.everyFormat;
    parts.sound = openVirtualSoundSystem(sound, options.faults);
  }
  // A local copy, so that the opener holds its own string and not a pointer to the rig.
  const std::string path = preferencesPath;
  parts.preferences = [path] { return openPreferencesFile(path); };
  parts.prompts = &prompts;
  app = std::make_unique<Application>(std::move(parts));
}

WindowRig::~WindowRig() {
  // A rig that was never started has no transport or window to stop, and a destroyed window takes
  // no more commands.
  if (app && app->transport() && app->window() && !app->window()->destroyed()) app->window()->sendCommand(CMD_STOP);
  // The application goes before the posted events are removed, so that whatever it posts while
  // closing is dropped too.
  app.reset();
  // The quit the window posted is not for the next test.
  QCoreApplication::removePostedEvents(nullptr);
}

// processEvents can return early once the queue is empty, hence the loop up to the full time. The
// body runs at least once, even for 0 ms.
void WindowRig::pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
  } while (timer.elapsed() < ms);
}

namespace {

QPoint inWindow(MainWindow& window, QPoint client) { return window.panelWidget()->mapTo(&window, client); }

}  // namespace

void WindowRig::press(QPoint client, Qt::MouseButton button) {
  QTest::mousePress(window().windowHandle(), button, {}, inWindow(window(), client));
}

void WindowRig::move(QPoint client, Qt::KeyboardModifiers modifiers) {
  QTest::mouseEvent(QTest::MouseMove, window().windowHandle(), Qt::NoButton, modifiers,
                    inWindow(window(), client));
}

void WindowRig::release(QPoint client, Qt::MouseButton button) {
  QTest::mouseRelease(window().windowHandle(), button, {}, inWindow(window(), client));
}

QPoint WindowRig::buttonCentre(int index) const {
  const ButtonLayout& l = kButtonLayout[index];
  return {l.x + l.width / 2, l.y + l.height / 2};
}

QPoint WindowRig::sliderPoint(int index, int dy) const {
  const SliderLayout& l = kSliderLayout[index];
  return {l.x + l.width / 2, l.y + dy};
}

std::string WindowRig::writeWave(const std::string& name, const Bytes& data) {
  const std::string path = dir.file(name);
  writeFile(path, pcmWave(kStereo16, data));
  return path;
}

// The file is read afresh on each call, so the result grows while the program plays; 4 bytes make
// one frame.
Bytes WindowRig::played() const {
  const Bytes file = readFile(outputPath);
  // The virtual output writes a canonical 44-byte header.
  return file.size() > 44 ? Bytes(file.begin() + 44, file.end()) : Bytes{};
}

// The same sample goes to both channels. At 0.01 cycles a frame a period is 100 frames, 441 Hz at
// 44.1 kHz; an amplitude of 0.25 peaks at 8192 on frame 25. Amplitudes above 1 would not fit in 16
// bits.
Bytes sineStereo(size_t frames, double amplitude, double cyclesPerFrame) {
  Bytes b;
  for (size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * cyclesPerFrame * i)));
    putLe16(b, static_cast<uint16_t>(v));
    putLe16(b, static_cast<uint16_t>(v));
  }
  return b;
}

}  // namespace quellix::test
