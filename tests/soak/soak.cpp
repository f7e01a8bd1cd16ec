// quellix_soak: the program on the virtual devices (fast clock) for a long
// time while the mouse moves every control at random, starts and stops
// playback, loops, and switches play-through on and off. After every stop all
// buffers must be back; the run must not crash, hang or grow.
//
// Usage: quellix_soak [--seconds N] [--seed S]   (default 30 s, seed 1)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "audio/commands.h"
#include "tests/ui/window_rig.h"

using namespace quellix;
using namespace quellix::test;

namespace {

long residentKilobytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

template <size_t N>
int busy(const std::array<WaveHeader, N>& pool) {
  int n = 0;
  for (const WaveHeader& h : pool) n += (h.flags.load() & (kHeaderPrepared | kHeaderQueued)) ? 1 : 0;
  return n;
}

struct Soak {
  WindowRig& rig;
  std::mt19937 random;
  std::string file;
  long stops = 0, actions = 0, failures = 0, messages = 0;

  int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }

  // Every header back once the stop's messages are handled.
  void checkStopped(const char* what) {
    ++stops;
    rig.waitFor([&] { return rig.app->messageTarget().waiting() == 0; });
    rig.pump(1);
    Transport& t = rig.transport();
    const int left = busy(t.playbackHeaders()) + busy(t.playThroughHeaders()) + busy(t.recordingHeaders());
    if (t.playing() || left != 0) {
      std::fprintf(stderr, "soak: after %s: playing %d, %d buffers not back\n", what, t.playing(), left);
      ++failures;
    }
  }

  void stop(const char* what) {
    rig.window().sendCommand(CMD_STOP);
    checkStopped(what);
  }

  void reopenIfClosed() {
    if (!rig.transport().fileOpen() && !rig.transport().playThrough()) rig.app->parseCommandLine(file);
  }

  // What the prompts were asked, kept only until it is looked at.
  void drainPrompts() {
    for (const auto& m : rig.prompts.messages) {
      std::fprintf(stderr, "soak: message \"%s\": %s\n", m.caption.c_str(), m.text.c_str());
      ++messages;
    }
    rig.prompts.messages.clear();
    rig.prompts.questions.clear();
    rig.prompts.dialogs.clear();
  }

  void step() {
    ++actions;
    drainPrompts();
    switch (pick(10)) {
      case 0:
      case 1: {  // a switch of the panel
        static constexpr int kSwitches[] = {kNoiseReductionButton, kPopButton, kFiltersButton, kRumbleButton,
                                            kHum50Button, kHum60Button, kResetButton, kLockButton, kInOutButton};
        rig.click(rig.buttonCentre(kSwitches[pick(9)]));
        break;
      }
      case 2:
      case 3: {  // a slider dragged, sometimes out of it or with Shift
        const int s = pick(kSliderCount);
        rig.press(rig.sliderPoint(s, 1 + pick(kSliderLayout[s].height - 1)));
        for (int i = pick(5); i > 0; --i) {
          rig.move(rig.sliderPoint(s, pick(kSliderLayout[s].height + 40) - 20) + QPoint(pick(60) - 30, 0),
                   pick(8) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
          rig.pump(pick(3));
        }
        rig.release(rig.sliderPoint(s, pick(kSliderLayout[s].height)));
        break;
      }
      case 4:  // back to the default
        rig.click(rig.sliderPoint(pick(kSliderCount), 50), Qt::RightButton);
        break;
      case 5:  // Play / Stop from the panel (a file that ends while the
               // button is held is started again by the release)
        rig.click(rig.buttonCentre(kPlayButton));
        if (!rig.transport().playing()) checkStopped("the Play button");
        break;
      case 6:
        rig.window().sendCommand(CMD_PLAY_LOOPED);
        break;
      case 7:  // play-through on (the open file is closed: No to the question) or off
        rig.prompts.answers = {Answer::No};
        if (rig.transport().playing()) stop("Stop before play-through");
        rig.window().sendCommand(CMD_PLAY_THRU);
        if (!rig.transport().playThrough()) {
          checkStopped("play-through off");
          reopenIfClosed();
        }
        break;
      case 8:  // Apply: the save dialog, cancelled
        rig.prompts.files.clear();
        if (rig.transport().fileOpen()) {
          rig.click(rig.buttonCentre(kApplyButton));
          checkStopped("Apply");
        } else {
          rig.click(rig.buttonCentre(kApplyButton));  // without a file: nothing
        }
        break;
      default:
        rig.pump(pick(20));
        break;
    }
    // The Play button shows whether something plays.
    if ((rig.panel().buttons[kPlayButton].state() == 1) != rig.transport().playing()) {
      std::fprintf(stderr, "soak: the Play button shows %d while playing is %d\n",
                   rig.panel().buttons[kPlayButton].state(), rig.transport().playing());
      ++failures;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  long seconds = 30;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
  }
  QTemporaryDir home;
  const QByteArray h = home.path().toLocal8Bit();
  setenv("HOME", h.constData(), 1);
  setenv("XDG_CONFIG_HOME", (h + "/config").constData(), 1);
  setenv("XDG_DATA_HOME", (h + "/data").constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QDir(home.path()).mkpath("runtime");
  QFile::setPermissions(home.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_RUNTIME_DIR", (h + "/runtime").constData(), 1);
  // The offscreen platform cannot pass a fixed size on to a window system.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    qt_message_output(type, context, text);
  });
  QApplication app(argc, argv);

  RigOptions options;
  options.discardOutput = true;
  WindowRig rig(options);
  if (!rig.start()) return 1;
  Soak soak{rig, std::mt19937(seed), rig.writeWave("soak.wav", sineStereo(22050, 0.5))};
  soak.reopenIfClosed();

  // A main loop that stops moving for 60 s is a hang.
  std::atomic<long> progress{0};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    long seen = -1;
    for (int idle = 0; !done; std::this_thread::sleep_for(std::chrono::seconds(1))) {
      idle = progress == seen ? idle + 1 : 0;
      seen = progress;
      if (idle >= 60) {
        std::fprintf(stderr, "soak: no progress for 60 s: hang\n");
        std::abort();
      }
    }
  });

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  long warm = 0, peak = 0;
  auto report = start + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    soak.step();
    ++progress;
    const auto now = std::chrono::steady_clock::now();
    if (now >= report) {
      const long kb = residentKilobytes();
      if (warm == 0) warm = kb;
      peak = std::max(peak, kb);
      std::printf("soak: %lld s, %ld actions, %ld stops, resident %ld KB\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()),
                  soak.actions, soak.stops, kb);
      std::fflush(stdout);
      report = now + std::chrono::seconds(std::max<long>(10, seconds / 20));
    }
  }
  soak.stop("the end");
  done = true;
  watchdog.join();
  const long end = residentKilobytes();
  if (warm == 0) warm = end;
  soak.drainPrompts();
  std::printf("soak: done: %ld actions, %ld stops, %ld failures, %ld messages; resident %ld KB after warm-up, %ld KB at the end\n",
              soak.actions, soak.stops, soak.failures, soak.messages, warm, end);
  // Flat: no more than 4 MB above what it took after the first seconds.
  const bool grew = end > warm + 4096;
  if (grew) std::fprintf(stderr, "soak: memory grew from %ld KB to %ld KB\n", warm, end);
  return soak.failures == 0 && soak.messages == 0 && !grew ? 0 : 1;
}
