// Start-up, the command line, the window's frame and menu, and its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QMenuBar>

#include "audio/commands.h"
#include "audio/string_table.h"
#include "tests/ui/window_rig.h"

namespace quellix::test {
namespace {

// Each test builds a WindowRig, starts the program and compares its state, window and recorded
// prompts with what the stored preferences, the command line or a way of closing should give.
// Preferences go into RigOptions before the rig is constructed, and what the program writes back
// is read from the file after the window has closed. Answers to the closing question are queued
// beforehand and used up in order. The working directory and gProcessor belong to the whole
// process, so tests that change or check them depend on others leaving them in order.
std::string cwd() {
  char b[4096];
  return ::getcwd(b, sizeof b) ? b : "";
}

TEST(StartUpTest, FirstRunTakesTheDefaults) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(rig.app->state().mruDirectory, cwd());
  EXPECT_EQ(rig.transport().devices().selectedInput, kWaveMapper);
  EXPECT_EQ(rig.transport().devices().selectedOutput, kWaveMapper);
  // The code is made of rate, channels and bits: 44-2-16 is 44100 Hz, stereo, 16-bit, as the text
  // below says, and 22-1-08 in the next test is 22050 Hz, mono, 8-bit.
  EXPECT_EQ(rig.transport().devices().formatCode, 44216u);
  EXPECT_EQ(rig.app->state().recordingFormatText, "44100 Hz, 16-bit Stereo");
  // The global and the application share one processor while the program runs; the closing test
  // checks that the global is null afterwards.
  EXPECT_EQ(gProcessor, rig.app->processor());
  EXPECT_TRUE(rig.prompts.messages.empty());
}

// A round trip: values seeded in the file reach the running program, are changed in memory, and
// are read again from the file once the window has closed.
TEST(StartUpTest, PreferencesAreReadAndWrittenBackAtTheEnd) {
  RigOptions o;
  o.writePreferences = true;
  o.textPreferences = {{"InstallDir", "/opt/quellix/"}};
  o.numberPreferences = {{"InDevice", 0}, {"OutDevice", 0}, {"InFormat", 22108}};
  WindowRig rig(o);
  ASSERT_TRUE(rig.start());
  // Without "MRUDirectory" the install folder is the first folder.
  EXPECT_EQ(rig.app->state().mruDirectory, "/opt/quellix/");
  EXPECT_EQ(rig.transport().devices().selectedInput, 0u);
  EXPECT_EQ(rig.transport().devices().selectedOutput, 0u);
  EXPECT_EQ(rig.transport().devices().formatCode, 22108u);
  EXPECT_EQ(rig.app->state().recordingFormatText, "22050 Hz, 8-bit Mono");

  // Both new values differ from what was loaded, so finding them in the file proves they were
  // written at the end and are not the seeded ones.
  rig.app->state().mruDirectory = "/music/";
  rig.transport().devices().formatCode = 48216;
  rig.window().close();
  EXPECT_TRUE(rig.window().destroyed());
  // Opened only after the close, because that is when the program writes its preferences.
  std::unique_ptr<Preferences> p = openPreferencesFile(rig.preferencesPath);
  std::string text;
  uint32_t n = 0;
  ASSERT_TRUE(p->readText("MRUDirectory", 260, &text));
  EXPECT_EQ(text, "/music/");
  ASSERT_TRUE(p->readNumber("InFormat", &n));
  EXPECT_EQ(n, 48216u);
  ASSERT_TRUE(p->readNumber("OutDevice", &n));
  EXPECT_EQ(n, 0u);
  // The seeded folder has to survive the write-back unchanged, although mruDirectory, which
  // started out from it, has moved on.
  ASSERT_TRUE(p->readText("InstallDir", 260, &text)) << "the install folder is never written";
  EXPECT_EQ(text, "/opt/quellix/");
}

// Device numbers move when devices come and go; the names stored beside
// them choose the devices, for input and output alike.
TEST(StartUpTest, TheStoredDevicesAreChosenByNameAndTheirNamesWrittenBack) {
  // One stored number serves both directions, while the names differ, so a mix-up of input and
  // output names would show in what is written back.
  struct Case {
    const char* what;
    uint32_t storedNumber;
    std::string inputName, outputName;
    uint32_t chosen;
    std::string inputWritten, outputWritten;
  };
  // The name wins over the number: in the first case the stored 4 is ignored because the named
  // devices are now number 0. In the second the names match nothing, so number 0 is used and its
  // real names replace the stale ones. In the third neither name nor number 3 exists, which leaves
  // the default device and empty names.
  const Case cases[] = {
      {"moved", 4, "Virtual Input", "Virtual Output", 0, "Virtual Input", "Virtual Output"},
      {"gone: the device at the number", 0, "USB Audio", "pulse", 0, "Virtual Input", "Virtual Output"},
      {"gone, and no device at the number: the default", 3, "USB Audio", "pulse", kWaveMapper, "", ""},
  };
  for (const Case& c : cases) {
    // The checks below carry no label of their own; this adds the case to any failure within the
    // loop.
    SCOPED_TRACE(c.what);
    RigOptions o;
    o.writePreferences = true;
    o.numberPreferences = {{"InDevice", c.storedNumber}, {"OutDevice", c.storedNumber}};
    o.textPreferences = {{"InDeviceName", c.inputName}, {"OutDeviceName", c.outputName}};
    WindowRig rig(o);
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.transport().devices().selectedInput, c.chosen);
    EXPECT_EQ(rig.transport().devices().selectedOutput, c.chosen);
    rig.window().close();
    ASSERT_TRUE(rig.window().destroyed());
    std::unique_ptr<Preferences> p = openPreferencesFile(rig.preferencesPath);
    uint32_t in = 1, out = 1;
    // The question marks are names no case expects, so an empty name found below was really read
    // and not just left as it was.
    std::string inName = "?", outName = "?";
    ASSERT_TRUE(p->readNumber("InDevice", &in) && p->readNumber("OutDevice", &out));
    ASSERT_TRUE(p->readText("InDeviceName", 64, &inName) && p->readText("OutDeviceName", 64, &outName));
    EXPECT_EQ(in, c.chosen);
    EXPECT_EQ(out, c.chosen);
    EXPECT_EQ(inName, c.inputWritten);
    EXPECT_EQ(outName, c.outputWritten);
  }
}

// InFormat and OutDevice are read as numbers but stored here as text. Both end up as on a first
// run, and the folder, which is of the right kind, is still taken: one bad value does not spoil
// the rest.
TEST(StartUpTest, ValuesOfTheWrongKindTakeTheirDefaults) {
  RigOptions o;
  o.writePreferences = true;
  o.textPreferences = {{"MRUDirectory", "/m/"}, {"InFormat", "lots"}, {"OutDevice", "x"}};
  WindowRig rig(o);
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(rig.app->state().mruDirectory, "/m/");
  EXPECT_EQ(rig.transport().devices().formatCode, 44216u);
  EXPECT_EQ(rig.transport().devices().selectedOutput, kWaveMapper);
}

// start() itself has to return false, after a single error box; the state and window checks of the
// other tests do not apply here.
TEST(StartUpTest, WithoutAnOutputDeviceTheProgramSaysSoAndStops) {
  RigOptions o;
  o.noOutputDevice = true;
  WindowRig rig(o);
  EXPECT_FALSE(rig.start());
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].caption, "Error");
  EXPECT_EQ(rig.prompts.messages[0].text,
            "Quellix could not open an output device.\r\r"
            "It asked the sound system (PortAudio, through ALSA) for the devices it can play on, and no "
            "output device answered. A sound server such as PulseAudio or PipeWire may not be running: "
            "start it (or connect a sound card), then start Quellix again.");
  EXPECT_EQ(rig.prompts.messages[0].icon, MessageIcon::Error);
}

TEST(StartUpTest, TheWindowIsAFixedPanelUnderTheMenuBar) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  MainWindow& w = rig.window();
  // This is the size of the panel alone; the window is taller by its menu bar.
  EXPECT_EQ(w.panelWidget()->size(), QSize(438, 330));
  EXPECT_EQ(w.windowTitle(), "Quellix");
  // Equal minimum and maximum sizes are how Qt fixes a window's size.
  EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "not resizable";
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);

  QStringList bar;
  for (QAction* a : w.menuBar()->actions()) bar << a->text();
  EXPECT_EQ(bar, (QStringList{"&File", "&Record", "&Options", "&Help"}));
  struct Item {
    uint32_t command;
    const char* text;
    bool enabled;
  };
  // No file is open yet, so Close and Save are the two entries that start disabled. Settings can
  // be opened and saved without a sound file.
  const Item items[] = {{CMD_OPEN, "&Open...", true},
                        {CMD_CLOSE, "&Close", false},
                        {CMD_SAVE, "&Save...", false},
                        {CMD_OPEN_SETTINGS, "Op&en Settings...", true},
                        {CMD_SAVE_SETTINGS, "Sa&ve Settings...", true},
                        {CMD_EXIT, "E&xit", true},
                        {CMD_RECORD, "&Record", true},
                        {CMD_PLAY_LOOPED, "Play &Looped", true},
                        {CMD_SELECT_DEVICES, "Select I/O &Devices", true},
                        {CMD_PLAY_THRU, "&Play-Thru Audio", true},
                        {CMD_CONTENTS, "&Contents", true},
                        {CMD_ABOUT, "&About Quellix...", true}};
  for (const Item& item : items) {
    QAction* a = w.menuAction(item.command);
    // ASSERT, because a null action would be dereferenced on the next line.
    ASSERT_NE(a, nullptr) << item.command;
    EXPECT_EQ(a->text(), item.text);
    EXPECT_EQ(a->isEnabled(), item.enabled) << item.text;
    // This covers the switches too: looping and play-thru both start off.
    EXPECT_FALSE(a->isChecked()) << item.text;
  }
}

// Everything after the option is one path, so the space needs no quotes. Opening by command line
// also does what the Open dialog would: it remembers the folder, with its final slash, and enables
// Close and Save.
TEST(CommandLineStartTest, PlayAPathWithASpace) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string path = rig.writeWave("take 1.wav", sineStereo(20000, 0.5));
  rig.app->parseCommandLine("/PLAY " + path);
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_EQ(rig.app->state().mruDirectory, rig.dir.path() + "/");
  EXPECT_EQ(rig.window().windowTitle(), "Quellix - take 1.wav");
  EXPECT_TRUE(rig.transport().playing());
  EXPECT_EQ(rig.panel().buttons[kPlayButton].state(), 1);
  EXPECT_TRUE(rig.window().menuAction(CMD_CLOSE)->isEnabled());
  EXPECT_TRUE(rig.window().menuAction(CMD_SAVE)->isEnabled());
}

TEST(CommandLineStartTest, LoopOpensWithLoopingOffAndPlaysNothing) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  // Looping is switched on first; otherwise finding it off after the option would prove nothing.
  rig.window().sendCommand(CMD_PLAY_LOOPED);
  ASSERT_TRUE(rig.transport().looping());
  rig.app->parseCommandLine("-loop " + rig.writeWave("a.wav", sineStereo(1000, 0.5)));
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_FALSE(rig.transport().looping());
  EXPECT_FALSE(rig.transport().playing());
  EXPECT_EQ(rig.panel().buttons[kPlayButton].state(), 0);
}

TEST(CommandLineStartTest, PathWithoutSeparatorGivesAnEmptyFolder) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.writeWave("here.wav", sineStereo(1000, 0.5));
  // The bare name is found only if the rig's folder is the working directory, so the old one is
  // kept here to go back to.
  const std::string saved = cwd();
  ASSERT_EQ(::chdir(rig.dir.path().c_str()), 0);
  rig.app->parseCommandLine("here.wav");
  // Restored before the checks, because the directory is shared by the whole process and the
  // first-run test compares against it.
  ASSERT_EQ(::chdir(saved.c_str()), 0);
  EXPECT_TRUE(rig.transport().fileOpen());
  // The folder is what stands before the last separator. With none it becomes empty, replacing the
  // folder set at start-up.
  EXPECT_EQ(rig.app->state().mruDirectory, "");
  EXPECT_EQ(rig.window().windowTitle(), "Quellix - here.wav");
}

TEST(CommandLineStartTest, RefusedPathsLeaveNoFileOpen) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // This rig is never started. It only lends a folder with a real file in it, and has to outlive
  // the loop that uses the path.
  WindowRig probe;
  const std::string real = probe.writeWave("q.wav", sineStereo(100, 0.5));
  // The first two texts name a file that does exist, so it is the parsing that makes them fail:
  // quotes are kept as part of the name, and an option counts only in front, so " /PLAY" at the
  // end joins the path. The third path has 5 + 300 + 4 = 309 characters, over the limit of 259.
  const Case cases[] = {
      {"quoted", "/PLAY \"" + real + "\"", "There is no such file (cannot be opened: No such file or directory)."},
      {"option after the path", real + " /PLAY",
       "There is no such file (cannot be opened: No such file or directory)."},
      {"longer than the field", "/PLAY /tmp/" + std::string(300, 'a') + ".wav",
       "The path of the file is too long to open: at most 259 characters."},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so that the count of one message below belongs to that case alone.
    WindowRig rig;
    ASSERT_TRUE(rig.start());
    rig.app->parseCommandLine(c.text);
    EXPECT_FALSE(rig.transport().fileOpen()) << c.name;
    EXPECT_FALSE(rig.transport().playing()) << c.name;
    ASSERT_EQ(rig.prompts.messages.size(), 1u) << c.name;
    EXPECT_EQ(rig.prompts.messages[0].text, c.message) << c.name;
    EXPECT_EQ(rig.window().windowTitle(), "Quellix") << c.name;
  }
}

TEST(ClosingTest, CloseWithoutAFileAsksNothing) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.window().close();
  EXPECT_TRUE(rig.window().destroyed());
  EXPECT_TRUE(rig.prompts.questions.empty());
  // Closing clears both pointers to the processor, the global one and the window's own.
  EXPECT_EQ(gProcessor, nullptr);
  EXPECT_EQ(rig.window().processor(), nullptr);
}

// The tone is long so that it is still playing when the window is asked to close.
TEST(ClosingTest, CloseWithAFileAsksAndCancelKeepsEverything) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine("/PLAY " + rig.writeWave("a.wav", sineStereo(200000, 0.5)));
  ASSERT_TRUE(rig.transport().playing());
  rig.prompts.answers = {Answer::Cancel};
  // QWidget::close() returns false when the close event is refused, which is what Cancel has to
  // bring about.
  EXPECT_FALSE(rig.window().close());
  EXPECT_FALSE(rig.window().destroyed());
  EXPECT_EQ(rig.prompts.questions, std::vector<std::string>{"Quellix: Save processed audio file?"});
  // Playback is stopped even though the user then cancels; Cancel keeps the file and the window
  // but does not start playing again.
  EXPECT_FALSE(rig.transport().playing()) << "Stop comes before the question";
  EXPECT_TRUE(rig.transport().fileOpen());

  // The same window is closed a second time, now with No: it goes without saving, and no file name
  // has been queued for a dialog.
  rig.prompts.answers = {Answer::No};
  EXPECT_TRUE(rig.window().close());
  EXPECT_TRUE(rig.window().destroyed());
}

TEST(ClosingTest, ExitAndTheCancelButtonAskLikeClose) {
  for (const bool button : {false, true}) {
    WindowRig rig;
    ASSERT_TRUE(rig.start());
    rig.app->parseCommandLine(rig.writeWave("a.wav", sineStereo(1000, 0.5)));
    // One answer for each call of exit() below: Cancel keeps the window, No lets it go. The two
    // questions counted at the end show that neither way out skips asking.
    rig.prompts.answers = {Answer::Cancel, Answer::No};
    const auto exit = [&] {
      if (button) {
        rig.click(rig.buttonCentre(kCancelButton));
      } else {
        rig.window().sendCommand(CMD_EXIT);
      }
    };
    exit();
    EXPECT_FALSE(rig.window().destroyed()) << button;
    if (button) {
      EXPECT_EQ(rig.panel().buttons[kCancelButton].state(), 1) << "stays in its other state";
    }
    // For the button this second click starts from state 1, left over from the cancelled attempt,
    // and it still has to ask and close.
    exit();
    EXPECT_TRUE(rig.window().destroyed()) << button;
    EXPECT_EQ(rig.prompts.questions.size(), 2u) << button;
  }
}

}  // namespace
}  // namespace quellix::test
