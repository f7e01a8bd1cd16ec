// The transport on PortAudio when the sound server goes away under it: each
// test starts a PulseAudio daemon of its own (scripts/pulse-server, in the
// test's folder), plays through it, and kills it (SIGKILL: the server died)
// or freezes it (SIGSTOP: the server hangs, and a blocking PortAudio call
// would wait for it without end). The program must not hang: playback
// stops, the user is told, and once the server is back Play works again.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/commands.h"
#include "audio/transport.h"
#include "platform/message_queue.h"
#include "platform/portaudio_sound.h"
#include "tests/audio/transport_test_support.h"
#include "tests/sound_server/sound_server_support.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

const char* const kEnvironment[] = {"PULSE_SERVER", "HOME", "XDG_RUNTIME_DIR"};

std::string failureText(bool output, int error) {
  return std::string(output ? "The output device stopped playing.  \r\r"
                            : "The input device stopped recording.  \r\r") +
         deviceErrorText(error);
}

class ServerFaultTest : public SoundServerTest {
 protected:
  void SetUp() override {
    SoundServerTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : kEnvironment) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    server_ = file("pulse");
    ASSERT_TRUE(startServer()) << readText(file("pulse-server.log"));
    ::setenv("PULSE_SERVER", ("unix:" + (server_ / "runtime/pulse/native").string()).c_str(), 1);
    ::setenv("HOME", (server_ / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (server_ / "runtime").c_str(), 1);
  }

  void TearDown() override {
    rig_.reset();
    if (frozen_) ::kill(pid_, SIGCONT);
    ChildProcess stop({QUELLIX_PULSE_SERVER_SCRIPT, "stop", server_.string()}, {}, {},
                      file("pulse-server.log"));
    stop.wait();
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(kEnvironment[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kEnvironment[i]);
      }
    }
    SoundServerTest::TearDown();
  }

  // Starts (or starts again) the daemon; true when it runs.
  bool startServer() {
    ChildProcess start({QUELLIX_PULSE_SERVER_SCRIPT, "start", server_.string()}, {}, {},
                       file("pulse-server.log"));
    if (start.wait() != 0) return false;
    pid_ = std::stoi(readText(server_ / "runtime/pulse/pid"));
    return pid_ > 0;
  }
  void signalServer(int signal) {
    ASSERT_EQ(::kill(pid_, signal), 0);
    frozen_ = signal == SIGSTOP;
  }

  using Rig = ServerRig;


  // A rig on the daemon with `seconds` of the test signal open as the
  // current file and its output device open.
  Rig& openRigWithFile(double seconds) {
    PlayedSignal played = cdSignal();
    played.bytes.resize(static_cast<size_t>(seconds * kRate) * 4);
    writeFile(file("source.wav").string(), pcmWave(played.format, played.bytes));
    rig_ = std::make_unique<Rig>();
    EXPECT_EQ(setUpDevices(*rig_->transport), 1);
    EXPECT_TRUE(rig_->transport->file().setPath(file("source.wav").string()));
    EXPECT_EQ(rig_->transport->file().openCurrentFile(), 0);
    rig_->transport->fileOpened();
    EXPECT_NE(rig_->transport->output(), nullptr) << rig_->prompts.messages.size();
    return *rig_;
  }

  // After a failure: the file is still open, stopped, with its device
  // closed and every header back; the one message says why.
  void expectStoppedByFailure(Rig& rig, int error) {
    EXPECT_FALSE(rig.transport->playing());
    EXPECT_FALSE(rig.view.playButtonPressed);
    EXPECT_TRUE(rig.transport->fileOpen());
    EXPECT_EQ(rig.transport->output(), nullptr);
    EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playbackHeaders()), 0);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].caption, "Output Error");
    EXPECT_EQ(rig.prompts.messages[0].text, failureText(true, error));
  }

  // Plays the open file to its end on the (working) server.
  void playsToTheEnd(Rig& rig) {
    const size_t messages = rig.prompts.messages.size();
    rig.transport->playCommand();
    ASSERT_TRUE(rig.transport->playing())
        << (rig.prompts.messages.empty() ? "" : rig.prompts.messages.back().text);
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
    rig.pumpFor(std::chrono::milliseconds(100));  // the last buffer's report follows the Stop
    EXPECT_EQ(rig.prompts.messages.size(), messages);
    EXPECT_TRUE(rig.transport->closeOpenFile());
    EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playbackHeaders()), 0);
  }

  fs::path server_;
  pid_t pid_ = -1;
  bool frozen_ = false;  // stopped with SIGSTOP and not continued
  std::vector<std::optional<std::string>> saved_;
  std::unique_ptr<Rig> rig_;
};

TEST_F(ServerFaultTest, AServerThatDiesStopsPlaybackAndPlayWorksOnceItIsBack) {
  Rig& rig = openRigWithFile(1.0);
  rig.transport->playLoopedCommand();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.transport->playing());
  rig.pumpFor(std::chrono::milliseconds(500));
  signalServer(SIGKILL);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpFor(std::chrono::milliseconds(100));
  expectStoppedByFailure(rig, DEVICE_FAILED);

  // No server: Play cannot open the device, and says so.
  rig.transport->playCommand();
  EXPECT_FALSE(rig.transport->playing());
  ASSERT_EQ(rig.prompts.messages.size(), 2u);
  EXPECT_EQ(rig.prompts.messages[1].caption, "Output Error");
  EXPECT_EQ(rig.prompts.messages[1].text.rfind("Could not open output device.  \r\r", 0), 0u);
  EXPECT_TRUE(rig.transport->fileOpen());

  ASSERT_TRUE(startServer()) << readText(file("pulse-server.log"));
  rig.transport->playLoopedCommand();  // off: to the end this time
  playsToTheEnd(rig);
}

TEST_F(ServerFaultTest, AServerThatHangsIsGivenUpAndPlayWorksOnceItAnswers) {
  Rig& rig = openRigWithFile(1.0);
  rig.transport->playLoopedCommand();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.transport->playing());
  rig.pumpFor(std::chrono::milliseconds(500));
  signalServer(SIGSTOP);
  // The stream takes nothing from now on; after the stall limit it is given
  // up, and stopping and closing it does not wait for the server.
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpFor(std::chrono::milliseconds(100));
  expectStoppedByFailure(rig, DEVICE_NOT_RESPONDING);

  signalServer(SIGCONT);
  rig.transport->playLoopedCommand();
  playsToTheEnd(rig);
}

TEST_F(ServerFaultTest, StopWhileTheServerHangsReturnsAndTheNextPlaySaysSo) {
  Rig& rig = openRigWithFile(1.0);
  rig.transport->playLoopedCommand();
  rig.transport->playCommand();
  rig.pumpFor(std::chrono::milliseconds(500));
  signalServer(SIGSTOP);
  rig.pumpFor(std::chrono::milliseconds(200));
  // The device thread waits in a write that gets no room: Stop waits for it
  // at most the stall limit. The user stopped, so nothing is said yet.
  rig.transport->stopCommand(0);
  EXPECT_FALSE(rig.transport->playing());
  rig.pumpFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(rig.prompts.messages.empty());
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playbackHeaders()), 0);

  // Still hung: the stream fails at once without asking the server.
  rig.transport->playCommand();
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playing(); }));
  rig.pumpFor(std::chrono::milliseconds(100));
  expectStoppedByFailure(rig, DEVICE_NOT_RESPONDING);

  signalServer(SIGCONT);
  rig.transport->playLoopedCommand();
  playsToTheEnd(rig);
}

struct PlayThroughFault {
  const char* name;
  int signal;
  int error;
};
void PrintTo(const PlayThroughFault& c, std::ostream* os) { *os << c.name; }

class ServerFaultPlayThrough : public ServerFaultTest,
                               public ::testing::WithParamInterface<PlayThroughFault> {};

// Both streams lose the server; whichever finds out first stops
// play-through, and the other is not waited for without end either.
TEST_P(ServerFaultPlayThrough, SwitchesPlayThroughOffAndSaysWhich) {
  rig_ = std::make_unique<Rig>();
  Rig& rig = *rig_;
  ASSERT_EQ(setUpDevices(*rig.transport), 1);
  rig.transport->playThroughCommand();
  ASSERT_TRUE(rig.transport->playThrough()) << rig.prompts.messages.size();
  rig.transport->playCommand();
  ASSERT_TRUE(rig.transport->playing());
  rig.pumpFor(std::chrono::milliseconds(500));
  signalServer(GetParam().signal);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.transport->playThrough(); }));
  rig.pumpFor(std::chrono::milliseconds(100));

  EXPECT_FALSE(rig.transport->playing());
  EXPECT_EQ(rig.transport->input(), nullptr);
  EXPECT_EQ(rig.transport->output(), nullptr);
  EXPECT_FALSE(rig.view.checked[CMD_PLAY_THRU]);
  EXPECT_EQ(TransportRig::busyHeaders(rig.transport->playThroughHeaders()), 0);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  const bool output = rig.prompts.messages[0].caption == "Output Error";
  EXPECT_EQ(rig.prompts.messages[0].caption, output ? "Output Error" : "Input Error");
  EXPECT_EQ(rig.prompts.messages[0].text, failureText(output, GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerFaultPlayThrough,
                         ::testing::Values(PlayThroughFault{"Dies", SIGKILL, DEVICE_FAILED},
                                           PlayThroughFault{"Hangs", SIGSTOP, DEVICE_NOT_RESPONDING}),
                         ByName());

}  // namespace
}  // namespace quellix::test
