// The menu's commands on the real window: file dialogs with scripted
// answers, the question before a file is closed, item states and check
// marks, settings files, the file dialogs' error box, help and About.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "audio/commands.h"
#include "engine/settings_record.h"
#include "tests/ui/window_rig.h"
#include "ui/file_dialog.h"
#include "ui/help/help_viewer.h"
#include "ui/qt_prompts.h"

namespace quellix::test {
namespace {

// Drives the real window by command numbers, menu actions and mouse clicks, and checks what
// follows in the transport, the panel, the processor and the files on disk. Where dialogs are
// scripted, a test fills the prompts' answers and files, sends a command, then reads the
// questions, dialogs and messages recorded. Those records grow for the rig's lifetime unless
// cleared, so counts and indexes include earlier commands. Tests that meet real dialogs register
// an onModal handler before the blocking call; the handler acts on the dialog and closes it, so
// that the call returns.
bool enabled(WindowRig& rig, uint32_t command) { return rig.window().menuAction(command)->isEnabled(); }

// What the menu initialisation shows when the Options menu opens.
bool loopedCheckedWhenMenuOpens(WindowRig& rig) {
  for (QMenu* menu : rig.window().menuBar()->findChildren<QMenu*>()) {
    // Emits the menu's signal by name, so the handlers that refresh the check marks run without a
    // popup, which would wait for the user.
    if (menu->title() == QLatin1String("&Options")) QMetaObject::invokeMethod(menu, "aboutToShow");
  }
  return rig.window().menuAction(CMD_PLAY_LOOPED)->isChecked();
}

// Packs each value as four little-endian bytes in the order given. The twelve values that the
// callers pass make the 48 bytes of a classic settings file; negative values go in as their two's
// complement.
Bytes settingsBytes(std::initializer_list<int32_t> values) {
  Bytes b;
  for (int32_t v : values) putLe32(b, static_cast<uint32_t>(v));
  return b;
}

TEST(MenuCommands, OpenWhileAFileIsOpenAnsweredNoThenCancelledLeavesNoFile) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine(rig.writeWave("take.wav", sineStereo(3000, 0.3)));
  ASSERT_TRUE(enabled(rig, CMD_CLOSE));
  // Only the question gets an answer. No file is scripted, so the open dialog is recorded but
  // yields no path.
  rig.prompts.answers = {Answer::No};
  rig.window().sendCommand(CMD_OPEN);
  ASSERT_EQ(rig.prompts.questions.size(), 1u);
  EXPECT_EQ(rig.prompts.questions[0], "Quellix: Save processed audio file?");
  EXPECT_EQ(rig.prompts.dialogs.size(), 1u);
  // The old file is closed once the question is answered, before the dialog's outcome is known, so
  // cancelling the dialog does not bring it back.
  EXPECT_FALSE(rig.transport().fileOpen());
  EXPECT_EQ(rig.transport().output(), nullptr);
  EXPECT_FALSE(enabled(rig, CMD_CLOSE));
  EXPECT_FALSE(enabled(rig, CMD_SAVE));
  EXPECT_EQ(rig.window().windowTitle(), "Quellix");

  // Open of a file that is no WAVE file: its message, and still no file.
  const std::string junk = rig.dir.file("junk.wav");
  writeFile(junk, Bytes(100, 7));
  rig.prompts.files = {junk};
  rig.window().sendCommand(CMD_OPEN);
  // Still the one question from the first Open, as the list was not cleared.
  EXPECT_EQ(rig.prompts.questions.size(), 1u) << "no file was open to ask about";
  EXPECT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_FALSE(rig.transport().fileOpen());

  const std::string good = rig.writeWave("good.wav", sineStereo(3000, 0.3));
  rig.prompts.files = {good};
  rig.window().sendCommand(CMD_OPEN);
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_TRUE(enabled(rig, CMD_CLOSE));
  EXPECT_TRUE(enabled(rig, CMD_SAVE));
  EXPECT_NE(rig.transport().output(), nullptr);
  EXPECT_EQ(rig.window().windowTitle(), "Quellix - good.wav");
}

// A file in a format the program does not play is refused with what is
// wrong with it, from the menu and from the command line, before any sound
// device is asked to play it (24- and 32-bit files play: SoundFilesTest).
TEST(MenuCommands, AFileInAFormatQuellixDoesNotProcessIsRefusedByItsFormat) {
  struct Case {
    WaveFormat format;
    const char* said;
  };
  const Case cases[] = {
      {{1, 6, 48000, 576000, 12, 16, 0}, "The WAVE file cannot be opened by Quellix: 6 channels cannot be processed."},
  };
  for (const Case& c : cases) {
    for (const bool fromMenu : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.said << (fromMenu ? " from the menu" : " from the command line"));
      // A new rig for each way in, so that exactly one message can be expected and nothing is left
      // over from the other way.
      WindowRig rig;
      ASSERT_TRUE(rig.start());
      const std::string path = rig.dir.file("deep.wav");
      // A thousand whole frames of silence, 12000 bytes. The header agrees with itself, 6 channels
      // of 2 bytes being 12 a frame and 48000 of those 576000 a second, so that the channel count
      // is what gets refused.
      writeFile(path, pcmWave(c.format, Bytes(c.format.blockAlign * 1000u, 0)));
      if (fromMenu) {
        rig.prompts.files = {path};
        rig.window().sendCommand(CMD_OPEN);
      } else {
        rig.app->parseCommandLine("/PLAY " + path);
      }
      ASSERT_EQ(rig.prompts.messages.size(), 1u);
      EXPECT_EQ(rig.prompts.messages[0].caption, "Quellix");
      EXPECT_EQ(rig.prompts.messages[0].text, c.said);
      EXPECT_FALSE(rig.transport().fileOpen());
      EXPECT_FALSE(rig.transport().playing());
      EXPECT_EQ(rig.transport().output(), nullptr) << "no device was opened for it";
      EXPECT_EQ(rig.window().windowTitle(), "Quellix");
      EXPECT_FALSE(enabled(rig, CMD_CLOSE));
    }
  }
}

TEST(MenuCommands, ExitEndsTheProgramsEventLoop) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  // Exit is handled inside the running loop, as a chosen menu item is; a
  // loop still running after 10 s ends with 1.
  QTimer::singleShot(0, [&] { rig.window().menuAction(CMD_EXIT)->trigger(); });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
  // exec() returns the code the loop was ended with, so 0 shows that Exit ended it and not the 10
  // s guard, which passes 1.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(rig.window().destroyed());
  EXPECT_TRUE(rig.prompts.questions.empty()) << "no file was open";
}

TEST(MenuCommands, CancelInTheQuestionKeepsTheFileOpen) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine(rig.writeWave("take.wav", sineStereo(3000, 0.3)));
  // Each of these commands would have to close the file, so each asks first. Cancel leaves the
  // file open, which is why one file serves all five rounds and the questions add up to 5.
  for (uint32_t command : {CMD_OPEN, CMD_CLOSE, CMD_EXIT, CMD_RECORD, CMD_PLAY_THRU}) {
    SCOPED_TRACE(command);
    // Set again in every round, so that each command has its own Cancel to meet.
    rig.prompts.answers = {Answer::Cancel};
    rig.window().sendCommand(command);
    EXPECT_TRUE(rig.transport().fileOpen());
    EXPECT_FALSE(rig.window().destroyed());
    EXPECT_FALSE(rig.transport().playThrough());
  }
  EXPECT_EQ(rig.prompts.questions.size(), 5u);
  EXPECT_TRUE(rig.prompts.dialogs.empty());
}

TEST(MenuCommands, YesThenCancelInTheSaveDialogClosesWithoutSaving) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine(rig.writeWave("take.wav", sineStereo(3000, 0.3)));
  rig.prompts.answers = {Answer::Yes};
  // An empty path is how a scripted file dialog is cancelled.
  rig.prompts.files = {""};
  rig.window().sendCommand(CMD_CLOSE);
  ASSERT_EQ(rig.prompts.dialogs.size(), 1u);
  EXPECT_EQ(rig.prompts.dialogs[0].title, "Save Processed WAVE File");
  // Cancel in the save dialog gives up only the saving; the close that asked for it still goes
  // ahead.
  EXPECT_FALSE(rig.transport().fileOpen());
  // The whole folder is compared, so a processed file written there under any name would be
  // noticed.
  EXPECT_EQ(rig.dir.entries(), (std::vector<std::string>{"out.wav", "take.wav"}));
}

TEST(MenuCommands, PlayThruGraysTheCommandsThatChangeFilesOrDevices) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine(rig.writeWave("take.wav", sineStereo(3000, 0.3)));
  // take.wav is open, so starting play-through asks about it first; No closes it without saving.
  rig.prompts.answers = {Answer::No};
  rig.window().menuAction(CMD_PLAY_THRU)->trigger();
  ASSERT_TRUE(rig.transport().playThrough());
  EXPECT_TRUE(rig.window().menuAction(CMD_PLAY_THRU)->isChecked());
  for (uint32_t command : {CMD_OPEN, CMD_OPEN_SETTINGS, CMD_SAVE_SETTINGS, CMD_SELECT_DEVICES, CMD_RECORD,
                           CMD_CLOSE, CMD_SAVE})
    EXPECT_FALSE(enabled(rig, command)) << command;
  EXPECT_TRUE(enabled(rig, CMD_PLAY_THRU));
  EXPECT_TRUE(enabled(rig, CMD_PLAY_LOOPED));
  // A grayed command sent anyway does nothing.
  rig.window().sendCommand(CMD_OPEN);
  EXPECT_TRUE(rig.prompts.dialogs.empty());
  bool recordShown = false;
  // Set up for a dialog that must not come. Should it come all the same, done(0) closes it, so the
  // test fails instead of hanging.
  QPointer<QTimer> watch = onModal(QStringLiteral("Record"), [&](QDialog* d) {
    recordShown = true;
    d->done(0);
  });
  rig.window().sendCommand(CMD_RECORD);
  // The watcher refers to the local flag, so it must not outlive this test. The QPointer turns
  // null if the timer has already gone, and deleting null does nothing.
  delete watch;
  EXPECT_FALSE(recordShown);
  EXPECT_TRUE(rig.transport().playThrough());

  rig.window().menuAction(CMD_PLAY_THRU)->trigger();
  EXPECT_FALSE(rig.transport().playThrough());
  EXPECT_FALSE(rig.window().menuAction(CMD_PLAY_THRU)->isChecked());
  for (uint32_t command : {CMD_OPEN, CMD_OPEN_SETTINGS, CMD_SAVE_SETTINGS, CMD_SELECT_DEVICES, CMD_RECORD})
    EXPECT_TRUE(enabled(rig, command)) << command;
  // Close stays gray after play-through has ended, because the file was closed when it began.
  EXPECT_FALSE(enabled(rig, CMD_CLOSE));
}

TEST(MenuCommands, PlayLoopedIsCheckedWhenTheMenuOpensAndOpeningAFileClearsIt) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  EXPECT_FALSE(loopedCheckedWhenMenuOpens(rig));
  rig.window().menuAction(CMD_PLAY_LOOPED)->trigger();
  EXPECT_TRUE(loopedCheckedWhenMenuOpens(rig));
  rig.prompts.files = {rig.writeWave("take.wav", sineStereo(3000, 0.3))};
  // The looped choice belongs to the file being played: opening another file resets it, though
  // nobody touched the menu item.
  rig.window().sendCommand(CMD_OPEN);
  ASSERT_TRUE(rig.transport().fileOpen());
  EXPECT_FALSE(loopedCheckedWhenMenuOpens(rig));
}

TEST(MenuCommands, EachFileDialogHasItsOwnTitleFilterAndExtensionAndStartsWhereTheLastOneEnded) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine(rig.writeWave("take.wav", sineStereo(3000, 0.3)));
  const std::string elsewhere = rig.dir.file("sets");
  ::mkdir(elsewhere.c_str(), 0700);
  // Answers are used up in the order of the dialogs: the first save writes mine.qlx in the new
  // folder, and the empty one cancels Open Settings.
  rig.prompts.files = {elsewhere + "/mine.qlx", ""};
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  rig.window().sendCommand(CMD_OPEN_SETTINGS);
  rig.window().sendCommand(CMD_SAVE);
  // take.wav is still open, so Open asks before it shows its dialog; without this answer the
  // fourth dialog would depend on the rig's default.
  rig.prompts.answers = {Answer::No};
  rig.window().sendCommand(CMD_OPEN);

  struct Expected {
    FileDialogRequest::Kind kind;
    const char* title;
    const char* filter;
    const char* extension;
  };
  const Expected expected[] = {
      {FileDialogRequest::Kind::Save, "Save Quellix Settings File", "Quellix Settings Files (*.QLX)", "qlx"},
      {FileDialogRequest::Kind::Open, "Open Quellix Settings File", "Quellix Settings Files (*.QLX)", "qlx"},
      {FileDialogRequest::Kind::Save, "Save Processed WAVE File", "WAVE Audio Files (*.WAV)", "wav"},
      {FileDialogRequest::Kind::Open, "Open WAVE File", "WAVE Audio Files (*.WAV)", "wav"},
  };
  ASSERT_EQ(rig.prompts.dialogs.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const FileDialogRequest& d = rig.prompts.dialogs[i];
    EXPECT_EQ(d.kind, expected[i].kind) << i;
    EXPECT_EQ(d.title, expected[i].title);
    // Compares the characters up to the first null, not the pointers, since the request holds a
    // plain C string.
    EXPECT_STREQ(d.filter, expected[i].filter);
    EXPECT_EQ(d.defaultExtension, expected[i].extension);
    // The first dialog starts in the folder of take.wav. Choosing mine.qlx moves the start to its
    // folder for all later dialogs, WAVE and settings alike, and the cancelled one does not change
    // it.
    EXPECT_EQ(d.folder, i == 0 ? rig.dir.path() + "/" : elsewhere + "/");
  }
  EXPECT_EQ(readFile(elsewhere + "/mine.qlx").size(), kSettingsFileSize);
}

TEST(SettingsFiles, SaveThenOpenRestoresEveryControl) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  for (int button : {kNoiseReductionButton, kPopButton, kFiltersButton, kRumbleButton, kHum60Button})
    rig.click(rig.buttonCentre(button));
  rig.click(rig.sliderPoint(kThreshold, 30));
  rig.click(rig.sliderPoint(kAttenuation, 70));
  rig.click(rig.sliderPoint(kSensitivity, 12));
  rig.click(rig.sliderPoint(kOutputLeft, 80));
  rig.click(rig.sliderPoint(kOutputRight, 20));
  // A copy, not a reference: the clicks further down change the panel's own settings, and these
  // values must stay to be compared with.
  const PanelSettings saved = rig.panelState().copies;
  const std::string path = rig.dir.file("mine.qlx");
  writeFile(path, Bytes(10, 1));  // replaced whole
  rig.prompts.files = {path};
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  const Bytes file = readFile(path);
  ASSERT_EQ(file.size(), kSettingsFileSize);
  SettingsRecord record;
  // Decoding the bytes on their own shows that the file holds the panel's values; a save and a
  // load that shared the same mistake would still agree with each other.
  ASSERT_TRUE(decodeSettingsRecord(file.data(), file.size(), &record));
  EXPECT_EQ(record.threshold, saved.threshold);
  EXPECT_EQ(record.hum60On, 1);
  EXPECT_EQ(record.outputLevelRight, saved.outputLevelRight);

  // Everything back to the defaults, then the file again.
  for (int button : {kNoiseReductionButton, kPopButton, kFiltersButton, kRumbleButton, kHum60Button})
    rig.click(rig.buttonCentre(button));
  // The same five clicks have just switched the buttons off again. A right click resets a slider
  // wherever it lands, so one point serves for all of them.
  for (int slider : {kThreshold, kAttenuation, kSensitivity, kOutputLeft, kOutputRight})
    rig.click(rig.sliderPoint(slider, 3), Qt::RightButton);
  rig.prompts.files = {path};
  rig.window().sendCommand(CMD_OPEN_SETTINGS);
  const PanelSettings& c = rig.panelState().copies;
  EXPECT_EQ(std::tie(c.threshold, c.attenuation, c.sensitivity, c.outputLevelLeft, c.outputLevelRight),
            std::tie(saved.threshold, saved.attenuation, saved.sensitivity, saved.outputLevelLeft,
                     saved.outputLevelRight));
  EXPECT_EQ(std::tie(c.noiseReductionOn, c.popOn, c.filtersOn, c.rumbleOn, c.hum50On, c.hum60On),
            std::tie(saved.noiseReductionOn, saved.popOn, saved.filtersOn, saved.rumbleOn, saved.hum50On,
                     saved.hum60On));
  // The panel's copies, the drawn controls and the processor each hold the values separately, so a
  // load has to reach all three; one control or value of each is sampled here.
  EXPECT_EQ(rig.panel().sliders[kAttenuation].position(), saved.attenuation);
  EXPECT_EQ(rig.panel().buttons[kHum60Button].state(), 1);
  int32_t value = 0;
  rig.processor().GetSensitivity(&value);
  EXPECT_EQ(value, saved.sensitivity);
  EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(SettingsFiles, BothHumSwitchesFromAFileLightBothAndPositionsAreClamped) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string path = rig.dir.file("both.qlx");
  // Out-of-range positions are pulled to the nearest end: Threshold 500 becomes 109, Attenuation
  // -3 becomes 0, and the outputs 100 and -1 become 99 and 0. Sensitivity 20 is in range and
  // passes unchanged.
  writeFile(path, settingsBytes({500, -3, 20, 1, 1, 0, 1, 1, 0, 100, -1, 77}));
  rig.prompts.files = {path};
  rig.window().sendCommand(CMD_OPEN_SETTINGS);
  EXPECT_EQ(rig.panel().buttons[kHum50Button].state(), 1);
  EXPECT_EQ(rig.panel().buttons[kHum60Button].state(), 1);
  int32_t on50 = 0, on60 = 0;
  rig.processor().GetHum50On(&on50);
  rig.processor().GetHum60On(&on60);
  // The processor must hold both switches too, not only the buttons; with 0 or 1 from each, only
  // both on gives 2.
  EXPECT_EQ(on50 + on60, 2);
  const PanelSettings& c = rig.panelState().copies;
  EXPECT_EQ(std::tie(c.threshold, c.attenuation, c.sensitivity, c.outputLevelLeft, c.outputLevelRight),
            std::make_tuple(109, 0, 20, 99, 0));
  EXPECT_EQ(rig.panel().sliders[kThreshold].position(), 109);
}

TEST(SettingsFiles, AFileThatCannotBeUsedAppliesNothingAndSaysWhy) {
  struct Case {
    const char* name;
    Bytes content;  // empty with `make` false: the file does not exist
    bool make;
    const char* says;
  };
  // 47 bytes is one short of the smallest settings file, so this case stands right at the limit.
  // An empty file must be told apart from a missing one by its message.
  const Case cases[] = {
      {"short.qlx", Bytes(47, 1), true, "holds 47 bytes"},
      {"empty.qlx", {}, true, "holds 0 bytes"},
      {"gone.qlx", {}, false, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    ASSERT_TRUE(rig.start());
    const std::string path = rig.dir.file(c.name);
    if (c.make) writeFile(path, c.content);
    // Taken by value before the command, so it still holds the old positions if the load wrongly
    // changes them.
    const PanelSettings before = rig.panelState().copies;
    rig.prompts.files = {path};
    rig.window().sendCommand(CMD_OPEN_SETTINGS);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_NE(rig.prompts.messages[0].text.find("No settings were loaded"), std::string::npos);
    EXPECT_NE(rig.prompts.messages[0].text.find(c.says), std::string::npos) << rig.prompts.messages[0].text;
    EXPECT_EQ(rig.panelState().copies.threshold, before.threshold);
    EXPECT_EQ(rig.panel().sliders[kThreshold].position(), before.threshold);
  }
}

TEST(SettingsFiles, ASaveThatFailsIsReportedAndLeavesTheOldFile) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string path = rig.dir.file("kept.qlx");
  const Bytes old = settingsBytes({1, 2, 3, 0, 0, 0, 0, 0, 0, 4, 5, 0});
  writeFile(path, old);
  ::chmod(path.c_str(), 0444);
  // One answer for each of the two saves: first an existing file whose write permission was
  // removed, then a path in a folder that does not exist.
  rig.prompts.files = {path, rig.dir.file("no such folder/new.qlx")};
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  ASSERT_EQ(rig.prompts.messages.size(), 2u);
  for (const auto& m : rig.prompts.messages) {
    EXPECT_NE(m.text.find("The settings were not saved"), std::string::npos);
    EXPECT_EQ(m.icon, MessageIcon::Warning);
  }
  EXPECT_NE(rig.prompts.messages[0].text.find("read-only"), std::string::npos);
  // The old content must survive byte for byte, so a save may not empty the file before it knows
  // that it can write the new one.
  EXPECT_EQ(readFile(path), old);
}

TEST(SettingsFiles, AFullDiskIsNamedAndTheOldFileStays) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string disk = rig.dir.file("disk");
  ::mkdir(disk.c_str(), 0700);
  SmallDisk small(disk, 2 * 4096);  // a page for each file
  // Mounting may not be possible where the tests run; the test is then skipped with the reason, as
  // it cannot fill a disk of its own.
  if (!small.mounted()) GTEST_SKIP() << small.whyNot();
  const std::string path = disk + "/kept.qlx";
  const Bytes old = settingsBytes({1, 2, 3, 0, 0, 0, 0, 0, 0, 4, 5, 0});
  writeFile(path, old);
  // The 48 bytes of kept.qlx take one whole page and these 4096 the other, so no page is left for
  // new content.
  writeFile(disk + "/filler", Bytes(4096, 0));  // the rest of the disk
  rig.prompts.files = {path};
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_NE(rig.prompts.messages[0].text.find("the disk is full"), std::string::npos) << rig.prompts.messages[0].text;
  EXPECT_EQ(readFile(path), old);
  // Only the two files written above may remain: a partly written temporary file left behind would
  // appear in this list.
  EXPECT_EQ(folderEntries(disk), (std::vector<std::string>{"filler", "kept.qlx"}));
}

TEST(FileDialogErrors, AFailedDialogShowsItsTextAndEndsTheCommand) {
  struct Case {
    const char* answer;
    const char* text;
  };
  // 1 + 300 + 4 = 305 characters, over the limit of 259. The table below keeps a pointer into this
  // string, so it has to live as long as the table.
  const std::string tooLong = "/" + std::string(300, 'a') + ".wav";
  const Case cases[] = {
      {"!0xFFFF", "Unable to create dialog box."},
      {"!2", "Initialization failed: Memory resources may be running low."},
      {"!12", "The common dialog subsystem was unable to register a private message using RegisterWindowMessage()."},
      {"!0x3003", "The path of the chosen file is too long: at most 259 characters."},
      {"!0x4001", "The file dialog failed (error 0x4001)."},
      {tooLong.c_str(), "The path of the chosen file is too long: at most 259 characters."},
  };
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    rig.prompts.messages.clear();
    // An answer that starts with ! makes the scripted dialog fail with the number after it. The
    // long path is a normal choice, which the program itself must refuse with the same text as
    // error 0x3003.
    rig.prompts.files = {c.answer};
    rig.window().sendCommand(CMD_OPEN);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].caption, "Common Dialog Error!");
    EXPECT_EQ(rig.prompts.messages[0].text, c.text);
    EXPECT_EQ(rig.prompts.messages[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(rig.transport().fileOpen());
  }
  // A plain cancel says nothing.
  rig.prompts.messages.clear();
  rig.prompts.files = {""};
  rig.window().sendCommand(CMD_OPEN_SETTINGS);
  EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(HelpCommand, ContentsOpensTheHelpWhereInstallDirPointsAndSaysSoWhenItIsNotThere) {
  {
    WindowRig rig;  // no InstallDir, and no help beside the test program
    ASSERT_TRUE(rig.start());
    rig.window().sendCommand(CMD_CONTENTS);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].caption, "Help File Error");
    EXPECT_EQ(rig.prompts.messages[0].text, "Could not open help file.  Try \r\ropening directly from the file manager.");
    EXPECT_EQ(rig.window().findChild<HelpViewer*>(), nullptr);
  }
  // Declared before the second rig, so the help file outlives the window and the viewer that shows
  // it.
  TempDir install;
  writeFile(install.file("Quellix.html"),
            Bytes{'<', 'h', '1', ' ', 'i', 'd', '=', '"', 'c', 'o', 'n', 't', 'e', 'n', 't', 's', '"', '>', 'Q', '<', '/', 'h', '1', '>'});
  RigOptions options;
  options.writePreferences = true;
  options.textPreferences = {{"InstallDir", install.path()}};
  WindowRig rig(options);
  ASSERT_TRUE(rig.start());
  rig.window().sendCommand(CMD_CONTENTS);
  EXPECT_TRUE(rig.prompts.messages.empty());
  auto* viewer = rig.window().findChild<HelpViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  // The viewer must have loaded the file from InstallDir; being visible alone would not show which
  // document it holds.
  EXPECT_EQ(viewer->document().toLocalFile().toStdString(), install.file("Quellix.html"));
}

TEST(DevicesCommand, PlaybackStopsBeforeTheDeviceDialogShows) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine("/PLAY " + rig.writeWave("take.wav", sineStereo(200000, 0.3)));
  ASSERT_TRUE(rig.transport().playing());
  // Starts as true, so the check below fails if the handler never runs.
  bool playingWhileShown = true;
  bool shown = false;
  // Registered before the command is sent, because the command does not return while the dialog is
  // up. The state is read inside the handler, since only there is the dialog known to be showing.
  onModal(QStringLiteral("Select I/O Devices"), [&](QDialog* dialog) {
    shown = true;
    playingWhileShown = rig.transport().playing();
    dialog->reject();
  });
  rig.window().sendCommand(CMD_SELECT_DEVICES);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(playingWhileShown);
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_NE(rig.transport().output(), nullptr);
}

TEST(QtPromptsTest, TheSaveQuestionIsDialog106AndYesSavesWhileItShows) {
  struct Case {
    int button;  // 0: the close box
    Answer answer;
    bool saves;
  };
  const Case cases[] = {{1007, Answer::Yes, true}, {1008, Answer::No, false}, {0, Answer::Cancel, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QtPrompts prompts;
    QString text;
    onModal(QStringLiteral("Quellix"), [&](QDialog* question) {
      // Joins the text of every label, so an extra label in the question would make the comparison
      // fail as well.
      for (QLabel* label : question->findChildren<QLabel*>()) text += label->text();
      if (c.button == 0) {
        question->close();
      } else {
        // The buttons are found by object name, which is the control's number as text, such as
        // "1007" for Yes.
        QTest::mouseClick(question->findChild<QPushButton*>(QString::number(c.button)), Qt::LeftButton);
      }
    });
    bool saved = false;
    bool shownWhileSaving = false;
    // The third argument does the saving and is called inside askSaveProcessed, so it can see
    // whether the question is still on the screen at that moment.
    const Answer answer = prompts.askSaveProcessed("Quellix", "Save processed audio file?", [&] {
      saved = true;
      QWidget* question = QApplication::activeModalWidget();
      shownWhileSaving = question && question->isVisible();
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(saved, c.saves);
    // True only when the save ran and the question was visible during it; for No and the close box
    // the save never runs and this stays false.
    EXPECT_EQ(shownWhileSaving, c.saves);
    EXPECT_EQ(text, QStringLiteral("Save processed audio file?"));
  }
}

// The names the real file dialog shows in its list, once it has read the folder.
QStringList listedNames(QDialog* dialog, int expected) {
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  QStringList names;
  // Without the view the empty list makes the caller's comparison fail, instead of a null pointer
  // being used.
  if (view == nullptr) return names;
  QElapsedTimer waited;
  waited.start();
  // The dialog's file model fills in the background and needs the event loop to deliver its rows.
  // After 10 s the wait ends and whatever is listed is returned, so a missing file fails the
  // comparison and does not hang the test.
  while (view->model()->rowCount(view->rootIndex()) < expected && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
    names << view->model()->index(row, 0, view->rootIndex()).data().toString();
  // The order in the view does not matter to the test. The sort is case-sensitive and puts
  // capitals first, so TAKE.WAV comes before take.wav, as in the expected lists.
  names.sort();
  return names;
}

// Qt's own file dialog, as the user meets it: a name typed without an
// extension gets the lower-case one, a name typed with one keeps it, and
// the open dialog lists files of either case.
TEST(QtPromptsTest, TheFileDialogAddsLowerCaseExtensionsAndListsEitherCase) {
  TempDir dir;
  // Two names differ only in case, so the temporary folder must be on a file system that tells
  // them apart. notes.txt matches neither filter and must not be listed.
  for (const char* name : {"TAKE.WAV", "take.wav", "notes.txt", "old.QLX"}) writeFile(dir.file(name), Bytes(4, 0));
  AppState state;
  loadAppTexts(state, "");
  struct Case {
    FileDialogRequest::Kind kind;
    const char* filter;
    const char* extension;
    const char* typed;
    const char* chosen;
    QStringList listed;
  };
  const QStringList waves = {"TAKE.WAV", "take.wav"};
  const Case cases[] = {
      {FileDialogRequest::Kind::Save, state.waveFilter.data(), kWaveExtension, "rec1", "rec1.wav", waves},
      {FileDialogRequest::Kind::Save, state.waveFilter.data(), kWaveExtension, "rec2.WAV", "rec2.WAV", waves},
      {FileDialogRequest::Kind::Save, state.settingsFilter.data(), kSettingsExtension, "mysettings",
       "mysettings.qlx", {"old.QLX"}},
      {FileDialogRequest::Kind::Open, state.waveFilter.data(), kWaveExtension, "TAKE.WAV", "TAKE.WAV", waves},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FileDialogRequest request;
    request.kind = c.kind;
    // A title of its own for each case, so that the handler finds exactly the dialog it was
    // registered for.
    request.title = std::string("Choose ") + c.typed;
    request.filter = c.filter;
    request.defaultExtension = c.extension;
    request.folder = dir.path() + "/";
    QStringList listed;
    onModal(QString::fromStdString(request.title), [&](QDialog* d) {
      // Read before the name is typed and the dialog accepted, while the list is still on show.
      // The expected count tells the helper when to stop waiting.
      listed = listedNames(d, static_cast<int>(c.listed.size()));
      // fileNameEdit and listView are object names inside Qt's own dialog, so this works only
      // while the program does not use the desktop's native one.
      d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromLatin1(c.typed));
      d->accept();
    });
    QtPrompts prompts;
    std::string path;
    ASSERT_TRUE(prompts.chooseFile(request, &path));
    // Typing rec1 must give rec1.wav, while rec2.WAV stays as typed and does not become
    // rec2.WAV.wav.
    EXPECT_EQ(path, dir.file(c.chosen));
    EXPECT_EQ(listed, c.listed);
  }
}

TEST(AboutCommand, ShowsTheProgramAndItsVersionUntilOk) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  QStringList texts;
  bool shown = false;
  onModal(QStringLiteral("About Quellix"), [&](QDialog* about) {
    shown = true;
    // Collected while the dialog is open, as its labels may be gone once the command has returned.
    for (QLabel* label : about->findChildren<QLabel*>()) texts << label->text();
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
  });
  rig.window().sendCommand(CMD_ABOUT);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(texts.contains(QStringLiteral("Quellix")));
  EXPECT_TRUE(texts.contains(QStringLiteral("PC Stand-alone Version 1.3")));
  // No modal window may be left, so the click on the button named 1 really ended the dialog.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace quellix::test
