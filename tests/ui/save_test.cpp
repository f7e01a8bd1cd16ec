// Save... from the panel's Apply button and from the question before the
// window closes: the processed file is written and becomes the current file.
#include <gtest/gtest.h>

#include <QProcess>
#include <utility>
#include <vector>

#include "audio/commands.h"
#include "audio/render.h"
#include "tests/ui/window_rig.h"

namespace quellix::test {
namespace {

// The render of `source` with noise reduction and pop removal on, made
// directly, for comparison.
Bytes referenceRender(const std::string& source, const std::string& destination) {
  RecordingPrompts prompts;
  std::atomic<int32_t> looping{0};
  CurrentFile file(prompts, looping);
  Processor processor;
  processor.SetNoiseReductionOn(1);
  processor.SetPopOn(1);
  EXPECT_TRUE(file.setPath(source));
  EXPECT_EQ(file.openCurrentFile(), 0);
  EXPECT_EQ(renderCurrentFile(file, processor, destination).status, RenderResult::Status::Saved);
  return readFile(destination);
}

TEST(SaveTest, ApplySavesTheProcessedFileAndOpensIt) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string source = rig.writeWave("take.wav", sineStereo(30000, 0.3));
  rig.app->parseCommandLine("/PLAY " + source);
  rig.click(rig.buttonCentre(kNoiseReductionButton));
  rig.click(rig.buttonCentre(kPopButton));
  const std::string saved = rig.dir.file("clean.wav");
  rig.prompts.files = {saved};
  rig.click(rig.buttonCentre(kApplyButton));

  ASSERT_EQ(rig.prompts.dialogs.size(), 1u);
  const FileDialogRequest& d = rig.prompts.dialogs[0];
  EXPECT_EQ(d.kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(d.title, "Save Processed WAVE File");
  EXPECT_EQ(d.defaultExtension, "wav");
  EXPECT_EQ(d.folder, rig.dir.path() + "/");
  EXPECT_STREQ(d.filter, "WAVE Audio Files (*.WAV)");
  EXPECT_EQ(rig.panel().buttons[kApplyButton].state(), 0);
  EXPECT_FALSE(rig.transport().playing()) << "saving stops playback first";

  EXPECT_EQ(readFile(saved), referenceRender(source, rig.dir.file("reference.wav")));
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_EQ(rig.transport().file().fullPath(), saved);
  EXPECT_EQ(rig.window().windowTitle(), "Quellix - clean.wav");
  EXPECT_TRUE(rig.prompts.messages.empty());
  // The saved file plays (sent, not clicked: a click's event loop could
  // play this short file to its end before the check).
  rig.window().sendCommand(CMD_PLAY);
  EXPECT_TRUE(rig.transport().playing());
}

TEST(SaveTest, ACancelledDialogSavesNothing) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string source = rig.writeWave("take.wav", sineStereo(3000, 0.3));
  rig.app->parseCommandLine(source);
  rig.window().sendCommand(CMD_SAVE);
  ASSERT_EQ(rig.prompts.dialogs.size(), 1u);
  // Only the file and what the virtual output received.
  EXPECT_EQ(rig.dir.entries(), (std::vector<std::string>{"out.wav", "take.wav"}));
  EXPECT_EQ(rig.transport().file().fullPath(), source);
  EXPECT_EQ(rig.window().windowTitle(), "Quellix - take.wav");
}

TEST(SaveTest, YesToTheQuestionSavesBeforeTheWindowCloses) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  rig.app->parseCommandLine(rig.writeWave("take.wav", sineStereo(3000, 0.3)));
  rig.prompts.answers = {Answer::Yes};
  rig.prompts.files = {rig.dir.file("kept.wav")};
  rig.window().close();
  EXPECT_TRUE(rig.window().destroyed());
  // The same 12000 data bytes behind the saved file's 56-byte header.
  EXPECT_EQ(readFile(rig.dir.file("kept.wav")).size(), 56u + 12000u);
}

TEST(SaveTest, ADestinationThatCannotBeWrittenIsReportedAndTheSourceStaysOpen) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string source = rig.writeWave("take.wav", sineStereo(3000, 0.3));
  rig.app->parseCommandLine(source);
  rig.prompts.files = {rig.dir.file("no such folder/out.wav")};
  rig.window().sendCommand(CMD_SAVE);
  ASSERT_EQ(rig.prompts.messages.size(), 1u);
  EXPECT_EQ(rig.prompts.messages[0].icon, MessageIcon::Warning);
  EXPECT_TRUE(rig.transport().fileOpen());
  EXPECT_EQ(rig.transport().file().fullPath(), source);
  EXPECT_EQ(rig.window().windowTitle(), "Quellix - take.wav");
}

// What quellix-render writes for `source` with the settings file `settings`.
Bytes commandRender(const std::string& settings, const std::string& source, const std::string& destination) {
  QProcess render;
  render.start(QStringLiteral(QUELLIX_RENDER_PATH),
               {QStringLiteral("-s"), QString::fromStdString(settings), QStringLiteral("-o"),
                QString::fromStdString(destination), QString::fromStdString(source)});
  EXPECT_TRUE(render.waitForFinished(60000));
  EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  return readFile(destination);
}

// A Save... with the controls set by mouse while it plays, under each method.
struct SavedRenderCase {
  const char* name;
  bool adaptive;  // Options > Adaptive Restoration switched on first
  ButtonIndex humButton;
  std::vector<std::pair<SliderIndex, int>> slides;  // slider, distance dragged
};

class SavedRender : public ::testing::TestWithParam<SavedRenderCase> {};

TEST_P(SavedRender, TheSavedFileIsByteForByteWhatTheCommandRendersWithTheSameSettings) {
  const SavedRenderCase& c = GetParam();
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string source = rig.writeWave("take.wav", sineStereo(50000, 0.4, 0.003));
  rig.prompts.files = {source};
  rig.window().sendCommand(CMD_OPEN);
  rig.window().sendCommand(CMD_PLAY);
  ASSERT_TRUE(rig.transport().playing());
  if (c.adaptive) rig.window().sendCommand(CMD_ADAPTIVE_RESTORATION);
  for (int button : {kNoiseReductionButton, kPopButton, kFiltersButton, c.humButton, kRumbleButton})
    rig.click(rig.buttonCentre(button));
  for (const auto& [slider, dy] : c.slides) rig.click(rig.sliderPoint(slider, dy));
  const std::string settings = rig.dir.file("chosen.qlx");
  const std::string saved = rig.dir.file("clean.wav");
  rig.prompts.files = {settings, saved};
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  rig.window().sendCommand(CMD_SAVE);
  ASSERT_TRUE(rig.prompts.messages.empty());

  const Bytes ours = readFile(saved);
  EXPECT_EQ(ours.size(), 56u + 200000u);
  EXPECT_TRUE(ours == commandRender(settings, source, rig.dir.file("reference.wav"))) << "the two renders differ";
  EXPECT_TRUE(ours != readFile(source));
  EXPECT_EQ(rig.transport().file().fullPath(), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SavedRender,
    ::testing::Values(SavedRenderCase{"Classic", false, kHum50Button,
                                      {{kThreshold, 40}, {kAttenuation, 50}, {kSensitivity, 30},
                                       {kOutputLeft, 30}, {kOutputRight, 70}}},
                      SavedRenderCase{"Adaptive", true, kHum60Button, {{kAttenuation, 50}}}),
    [](const ::testing::TestParamInfo<SavedRenderCase>& info) { return std::string(info.param.name); });

// Controls left where the panel starts are what the engine uses too: a user
// who touches only Attenuation hears, saves and stores one and the same thing.
TEST(SaveTest, ControlsLeftAtTheirStartingPlacesRenderAsTheSettingsFileSays) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string source = rig.writeWave("take.wav", sineStereo(50000, 0.05, 0.003));
  rig.prompts.files = {source};
  rig.window().sendCommand(CMD_OPEN);
  rig.click(rig.buttonCentre(kNoiseReductionButton));
  rig.click(rig.sliderPoint(kAttenuation, 60));
  ASSERT_GT(rig.panelState().copies.attenuation, 0);
  const std::string settings = rig.dir.file("chosen.qlx");
  const std::string saved = rig.dir.file("clean.wav");
  rig.prompts.files = {saved, settings};
  rig.window().sendCommand(CMD_SAVE);
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  ASSERT_TRUE(rig.prompts.messages.empty());

  const Bytes ours = readFile(saved);
  ASSERT_EQ(ours.size(), 56u + 200000u);
  EXPECT_TRUE(ours == commandRender(settings, source, rig.dir.file("reference.wav"))) << "the two renders differ";
}

}  // namespace
}  // namespace quellix::test
