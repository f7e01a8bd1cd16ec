// The Record command and its dialog on the real window, recording from the
// virtual input: the meter and the kilobytes, Stop and the save dialog, the
// close box, and the recording opened as the current file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "audio/commands.h"
#include "tests/ui/window_rig.h"
#include "ui/dialogs/record_dialog.h"

namespace quellix::test {
namespace {

// The fields have to agree: 2 channels of 16 bits make 4-byte frames, and 44100 of them a second
// make 176400 bytes.
constexpr WaveFormat kStereo16 = {1, 2, 44100, 176400, 4, 16, 0};

// The dialog's buttons carry their numbers as object names. findChild gives null for a number the
// dialog does not have, so pass only ids it has.
QPushButton* button(QDialog* dialog, int id) { return dialog->findChild<QPushButton*>(QString::number(id)); }
void click(QDialog* dialog, int id) { QTest::mouseClick(button(dialog, id), Qt::LeftButton); }

// Runs the event loop inside a dialog's own until `done` (or about 10 s).
template <typename Done>
bool spinUntil(Done done) {
  // qWait keeps delivering events, so the dialog and its messages move on between the checks. done
  // runs once more at the end, so a condition met during the last wait still counts.
  for (int i = 0; i < 2000 && !done(); ++i) QTest::qWait(5);
  return done();
}

// A saved recording makes its folder the current one; the tests' own stays.
struct CurrentFolderKept {
  CurrentFolderKept() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer)) folder = buffer;
  }
  // An empty folder means getcwd failed and there is nowhere to return to. ADD_FAILURE is used
  // because GoogleTest's fatal assertions cannot be used in a destructor.
  ~CurrentFolderKept() {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << folder;
  }
  std::string folder;
};

// A window whose virtual input plays a known WAVE file, so that a recording can be compared byte
// for byte. The member order matters: inputPath needs inputDir, and the rig, declared last, is
// destroyed first, so the current folder is restored after it has gone.
struct RecordRig {
  explicit RecordRig(bool realTime = false, const VirtualFaults& faults = {}) {
    writeFile(inputPath, pcmWave(kStereo16, input));
    RigOptions options;
    options.inputPath = inputPath;
    options.realTimeClock = realTime;
    options.faults = faults;
    rig = std::make_unique<WindowRig>(options);
  }
  // The first n bytes the input delivers, starting over at its end: input has 21512 bytes, so byte
  // 21512 is input[0] again.
  Bytes inputPrefix(size_t n) const {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = input[i % input.size()];
    return b;
  }
  CurrentFolderKept folder;
  TempDir inputDir;
  std::string inputPath = inputDir.file("input.wav");
  Bytes input = patternBytes(3 * 1024 * 7 + 8, 21);  // whole frames, looped inside a buffer
  std::unique_ptr<WindowRig> rig;
};

TEST(RecordDialogTest, MeterAndKilobytesShowWhatTheRecordingPosts) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  struct Shown {
    intptr_t posted;
    int meter;
  };
  // The bar runs from 0 to 40, and a level beyond it is expected to show as the nearer end: -50 as
  // 0, 41 as 40.
  const Shown levels[] = {{39, 39}, {20, 20}, {19, 19}, {0, 0}, {-50, 0}, {41, 40}};
  std::vector<int> meter;
  QString kilobytes;
  // Handlers are set up before the command that opens their dialog. sendCommand returns after the
  // dialog has closed, so the handler does the clicking and must see to it that the dialog ends,
  // here with Cancel.
  onModal(QStringLiteral("Record"), [&](QDialog* d) {
    auto* dialog = dynamic_cast<RecordDialog*>(d);
    auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("1004"));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 40);
    for (const Shown& s : levels) {
      dialog->messageTarget().post({UM_REC_LEVEL, static_cast<uintptr_t>(s.posted), 0});
      spinUntil([&] { return bar->value() == s.meter; });
      meter.push_back(bar->value());
    }
    dialog->messageTarget().post({UM_REC_KBYTES, 1234, 0});
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("1006"));
    spinUntil([&] { return text->text() == QLatin1String("1234"); });
    kilobytes = text->text();
    click(d, RecordDialog::kCancel);
  });
  rig.window().sendCommand(CMD_RECORD);
  EXPECT_EQ(meter, (std::vector<int>{39, 20, 19, 0, 0, 40}));
  EXPECT_EQ(kilobytes, QStringLiteral("1234"));
  EXPECT_FALSE(rig.transport().fileOpen());
}

TEST(RecordDialogTest, StopThenCancelKeepsTheDialogAndStartRecordsAgain) {
  RecordRig r;
  WindowRig& rig = *r.rig;
  ASSERT_TRUE(rig.start());
  const std::string temp = rig.app->state().tempFilePath;
  ASSERT_FALSE(temp.empty());
  std::vector<bool> idleAfterStop;
  int recordings = 0;
  onModal(QStringLiteral("Record"), [&](QDialog* d) {
    for (int take = 0; take < 2; ++take) {
      click(d, RecordDialog::kStartStop);
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Recording..."));
      for (int id : {RecordDialog::kCancel, RecordDialog::kDevice, RecordDialog::kFormat})
        EXPECT_FALSE(button(d, id)->isEnabled()) << id;
      EXPECT_EQ(button(d, RecordDialog::kStartStop)->text(), QStringLiteral("Stop"));
      Recorder& recorder = *rig.app->window()->recorder();
      // The first take is long, the second short: the second must be a file of its own.
      const uint32_t enough = take == 0 ? 60000 : 8000;
      EXPECT_TRUE(spinUntil([&] { return recorder.totalBytes() > enough; }));
      // Escape is no command of this dialog: it goes on recording.
      QTest::keyClick(d, Qt::Key_Escape);
      EXPECT_TRUE(d->isVisible());
      EXPECT_TRUE(recorder.recording());
      // An empty name stands for a cancelled save dialog. It has to be queued first, since that
      // dialog opens inside the click on Stop.
      rig.prompts.files = {""};
      click(d, RecordDialog::kStartStop);  // Stop, and the save dialog is cancelled
      idleAfterStop.push_back(d->isVisible() && button(d, RecordDialog::kCancel)->isEnabled() &&
                              button(d, RecordDialog::kDevice)->isEnabled() &&
                              button(d, RecordDialog::kFormat)->isEnabled() &&
                              button(d, RecordDialog::kStartStop)->text() == QLatin1String("Start"));
      ++recordings;
      const Bytes data = waveData(temp);
      EXPECT_FALSE(data.empty());
      // Cancelling the save keeps the temporary file, and the Recorder still knows its byte count
      // after Stop, so the two can be compared.
      EXPECT_EQ(data.size(), recorder.totalBytes());
      // Anything left over from a longer first take would make the file larger than 56 bytes plus
      // the second take's data.
      EXPECT_EQ(readFile(temp).size(), 56 + data.size());
      EXPECT_EQ(data, r.inputPrefix(data.size()));
    }
    click(d, RecordDialog::kCancel);
  });
  rig.window().sendCommand(CMD_RECORD);
  EXPECT_EQ(recordings, 2);
  EXPECT_EQ(idleAfterStop, (std::vector<bool>{true, true}));
  ASSERT_EQ(rig.prompts.dialogs.size(), 2u);
  EXPECT_EQ(rig.prompts.dialogs[0].title, "Save Recorded WAVE File");
  EXPECT_EQ(rig.prompts.dialogs[0].kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(rig.prompts.dialogs[0].defaultExtension, "wav");
  // EXPECT_STREQ reads up to the first zero, so this checks only the first text of the filter
  // list.
  EXPECT_STREQ(rig.prompts.dialogs[0].filter, "WAVE Audio Files (*.WAV)");
  EXPECT_FALSE(rig.transport().fileOpen());
  EXPECT_EQ(rig.transport().input(), nullptr);
}

TEST(RecordDialogTest, TheCloseBoxWhileRecordingDiscardsTheRecording) {
  RecordRig r;
  WindowRig& rig = *r.rig;
  ASSERT_TRUE(rig.start());
  const std::string temp = rig.app->state().tempFilePath;
  onModal(QStringLiteral("Record"), [&](QDialog* d) {
    click(d, RecordDialog::kStartStop);
    spinUntil([&] { return rig.app->window()->recorder()->totalBytes() > 10000; });
    // Closing differs from Stop with a cancelled save: no save dialog opens and the temporary file
    // goes away.
    d->close();
  });
  rig.window().sendCommand(CMD_RECORD);
  // The word struct tells the type from the function of the same name.
  struct stat st {};
  EXPECT_NE(::stat(temp.c_str(), &st), 0) << "the temporary file is deleted";
  EXPECT_TRUE(rig.prompts.dialogs.empty());
  EXPECT_FALSE(rig.transport().fileOpen());
  EXPECT_EQ(rig.transport().input(), nullptr);
  EXPECT_EQ(rig.window().windowTitle(), "Quellix");
}

TEST(RecordDialogTest, ARecordingOfTwoSecondsIsSavedExactlyAndBecomesTheCurrentFile) {
  RecordRig r(/*realTime=*/true);
  WindowRig& rig = *r.rig;
  ASSERT_TRUE(rig.start());
  // Opens a file first, so that the command has one to ask about; the No lets the recording go
  // ahead.
  rig.app->parseCommandLine(rig.writeWave("old.wav", sineStereo(3000, 0.3)));
  rig.prompts.answers = {Answer::No};
  const std::string saved = rig.dir.file("take.wav");
  onModal(QStringLiteral("Record"), [&](QDialog* d) {
    click(d, RecordDialog::kStartStop);
    QTest::qWait(2000);
    rig.prompts.files = {saved};
    // No Cancel is needed after this: a saved recording closes the dialog.
    click(d, RecordDialog::kStartStop);
  });
  rig.window().sendCommand(CMD_RECORD);
  EXPECT_EQ(rig.prompts.questions.size(), 1u) << "the open file was asked about";
  const Bytes data = waveData(saved);
  ASSERT_FALSE(data.empty());
  // The length depends on the clock, so whatever was recorded is compared with as much of the
  // input.
  EXPECT_EQ(data, r.inputPrefix(data.size()));
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_EQ(rig.transport().file().fullPath(), saved);
  EXPECT_EQ(rig.window().windowTitle(), "Quellix - take.wav");
  EXPECT_TRUE(rig.window().menuAction(CMD_CLOSE)->isEnabled());
  // The input is closed and an output is open in its place, ready for the CMD_PLAY below.
  EXPECT_EQ(rig.transport().input(), nullptr);
  ASSERT_NE(rig.transport().output(), nullptr);
  EXPECT_EQ(rig.app->state().mruDirectory, rig.dir.path() + "/");
  char here[4096];
  EXPECT_EQ(std::string(::getcwd(here, sizeof here)) + "/", rig.app->state().mruDirectory);
  rig.window().sendCommand(CMD_PLAY);
  EXPECT_TRUE(rig.transport().playing());
}

TEST(RecordDialogTest, AnInputThatFailsStopsTheRecordingAndOffersWhatItDelivered) {
  VirtualFaults faults;
  // The input delivers 30 times 1024 bytes, 30720 in all, before it fails. That is past the 21512
  // bytes of the input file, so the rescued data includes one wrap to its start.
  faults.input = parseVirtualFault("fail:30");
  RecordRig r(false, faults);
  WindowRig& rig = *r.rig;
  ASSERT_TRUE(rig.start());
  const std::string saved = rig.dir.file("rescued.wav");
  bool stoppedByItself = false;
  onModal(QStringLiteral("Record"), [&](QDialog* d) {
    // Queued before Start, because the save dialog opens with no further click from the test.
    rig.prompts.files = {saved};
    click(d, RecordDialog::kStartStop);
    // The dialog stops, says why and asks for a name on its own.
    stoppedByItself = spinUntil([&] { return !d->isVisible(); });
  });
  rig.window().sendCommand(CMD_RECORD);
  EXPECT_TRUE(stoppedByItself);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, "Input Error");
  // rfind with position 0 can match only at the start, so the message may go on after this
  // sentence.
  EXPECT_EQ(rig.prompts.messages[0].text.rfind("The input device stopped recording.", 0), 0u);
  const Bytes data = waveData(saved);
  EXPECT_EQ(data.size(), 30u * 1024u);
  EXPECT_EQ(data, r.inputPrefix(data.size()));
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_EQ(rig.transport().input(), nullptr);
}

TEST(RecordDialogTest, AStartThatFailsLeavesTheDialogReadyForAnother) {
  RigOptions options;
  options.writePreferences = true;
  options.numberPreferences = {{"InDevice", 7}};  // a device that is not there
  WindowRig rig(options);
  ASSERT_TRUE(rig.start());
  bool ready = false;
  onModal(QStringLiteral("Record"), [&](QDialog* d) {
    // The click returns with the failure dealt with, so the dialog can be checked at once: title,
    // Start and the other buttons are as before.
    click(d, RecordDialog::kStartStop);
    ready = d->isVisible() && d->windowTitle() == QLatin1String("Record") &&
            button(d, RecordDialog::kStartStop)->text() == QLatin1String("Start") &&
            button(d, RecordDialog::kCancel)->isEnabled() && button(d, RecordDialog::kDevice)->isEnabled() &&
            button(d, RecordDialog::kFormat)->isEnabled() && !rig.app->window()->recorder()->recording();
    click(d, RecordDialog::kCancel);
  });
  rig.window().sendCommand(CMD_RECORD);
  EXPECT_TRUE(ready);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, "Input Error");
  struct stat st {};
  // A failed start leaves no temporary file behind.
  EXPECT_NE(::stat(rig.app->state().tempFilePath.c_str(), &st), 0);
}

TEST(RecordDialogTest, DeviceAndFormatOpenTheirDialogsWhileStartWaits) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  std::vector<bool> startEnabled;
  onModal(QStringLiteral("Record"), [&](QDialog* d) {
    // Each inner handler is set just before the click that opens its dialog, and the click returns
    // when that dialog has closed. So the order in startEnabled is fixed: false inside each inner
    // dialog, true after both.
    onModal(QStringLiteral("Select I/O Devices"), [&](QDialog* devices) {
      startEnabled.push_back(button(d, RecordDialog::kStartStop)->isEnabled());
      devices->reject();
    });
    click(d, RecordDialog::kDevice);
    onModal(QStringLiteral("Select Recording Format"), [&](QDialog* formats) {
      startEnabled.push_back(button(d, RecordDialog::kStartStop)->isEnabled());
      formats->reject();
    });
    click(d, RecordDialog::kFormat);
    startEnabled.push_back(button(d, RecordDialog::kStartStop)->isEnabled());
    click(d, RecordDialog::kCancel);
  });
  rig.window().sendCommand(CMD_RECORD);
  EXPECT_EQ(startEnabled, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace quellix::test
