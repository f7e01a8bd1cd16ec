// quellix_device_share [SECONDS]: plays a file through the transport on the
// virtual devices at the real pace (44.1 kHz 16-bit stereo, looped) with
// every module off and then on, and prints each thread's share of one core:
// its CPU time over the wall time. The device thread refills and processes
// every buffer; the main thread handles the messages as the window does.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "audio/commands.h"
#include "bench/transport_rig.h"
#include "audio/transport.h"
#include "platform/message_queue.h"
#include "platform/virtual_sound.h"

namespace {

using namespace quellix;
using namespace quellix::bench;
using Clock = std::chrono::steady_clock;

// CPU seconds of every thread of this process, by thread id: the time it
// ran on a processor, in nanoseconds (schedstat).
std::map<int, double> threadTimes() {
  std::map<int, double> times;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return times;
  while (const dirent* d = readdir(dir)) {
    const int tid = std::atoi(d->d_name);
    if (tid <= 0) continue;
    std::ifstream in("/proc/self/task/" + std::string(d->d_name) + "/schedstat");
    double ns = 0;
    if (in >> ns) times[tid] = ns / 1e9;
  }
  closedir(dir);
  return times;
}

int playAndMeasure(const std::string& path, bool allOn, double seconds) {
  auto sound = openVirtualSoundSystem({false, "", ""});
  Processor processor;
  switchEveryModule(processor, allOn);
  MessageQueue window;
  QuietPrompts prompts;
  QuietView view;
  Transport transport{*sound, processor, window, prompts, view};
  setUpDevices(transport);
  if (!transport.file().setPath(path) || transport.file().openCurrentFile() != 0) return 1;
  transport.fileOpened();
  transport.playLoopedCommand();
  transport.playCommand();

  const std::map<int, double> before = threadTimes();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  Message m;
  while (Clock::now() < end) {
    if (window.take(&m, std::chrono::milliseconds(100))) transport.handleMessage(m);
  }
  const std::map<int, double> after = threadTimes();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  transport.stopCommand(0);

  std::printf("every module %s, %.1f s at the real pace:\n", allOn ? "on" : "off", wall);
  const int self = static_cast<int>(getpid());
  for (const auto& [tid, cpu] : after) {
    const auto was = before.find(tid);
    const double used = cpu - (was == before.end() ? 0.0 : was->second);
    std::printf("  %-14s %6.2f %% of a core\n", tid == self ? "main thread" : "other thread", 100.0 * used / wall);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  char folder[] = "/tmp/quellix-device-share.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/source.wav";
  int status = writeRampSource(path) ? 0 : 1;
  if (status == 0) status = playAndMeasure(path, false, seconds);
  if (status == 0) status = playAndMeasure(path, true, seconds);
  unlink(path.c_str());
  rmdir(folder);
  if (status != 0) std::fprintf(stderr, "quellix_device_share: could not play the source file\n");
  return status;
}
