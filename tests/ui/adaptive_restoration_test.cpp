// Options > Adaptive Restoration: the check mark, the processor's methods,
// the preference, the settings files and the presets folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>

#include "audio/commands.h"
#include "engine/settings.h"
#include "tests/ui/window_rig.h"

namespace quellix::test {
namespace {

// Drives the whole window through a rig and judges the outcome by the methods the processor
// reports, not by the menu alone. The predicate here is true only when noise reduction, pop and
// filters are all adaptive, so its negation means that at least one is not, rather than that all
// are classic. The first test follows the switch into the preferences file and back at start-up;
// the second follows it through two settings files, loaded in the opposite sense to the current
// state.
bool everyModuleAdaptive(Processor& p) {
  const MethodSettings m = CollectMethods(p);
  return m.noiseReduction == kMethodAdaptive && m.pop == kMethodAdaptive && m.filters == kMethodAdaptive;
}

TEST(AdaptiveRestoration, TheItemSwitchesEveryModuleAndIsKeptInThePreferences) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  QAction* item = rig.window().menuAction(CMD_ADAPTIVE_RESTORATION);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isCheckable());
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(everyModuleAdaptive(rig.processor())) << "classic by default";
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(everyModuleAdaptive(rig.processor()));
  rig.window().close();
  uint32_t n = 0;
  // The window is closed before the file is read, so the check holds whether the number is written
  // at the switch or at closing.
  ASSERT_TRUE(openPreferencesFile(rig.preferencesPath)->readNumber("AdaptiveRestoration", &n));
  EXPECT_EQ(n, 1u);

  RigOptions options;
  options.writePreferences = true;
  options.numberPreferences = {{"AdaptiveRestoration", 1}};
  WindowRig again(options);
  ASSERT_TRUE(again.start());
  EXPECT_TRUE(everyModuleAdaptive(again.processor())) << "read back at start-up";
  again.window().menuAction(CMD_ADAPTIVE_RESTORATION)->trigger();
  EXPECT_FALSE(everyModuleAdaptive(again.processor()));
}

// The presets folder beside this test program, as the build makes it beside
// the programs; made here when missing and removed again.
class PresetsFolder {
 public:
  PresetsFolder() {
    path_ = QCoreApplication::applicationDirPath().toStdString() + "/../share/quellix/presets";
    const QString folder = QString::fromStdString(path_);
    // True only if the folder was missing and could be made. An existing folder leaves it false,
    // so the destructor never deletes presets that the build put there.
    made_ = !QDir(folder).exists() && QDir().mkpath(folder);
  }
  ~PresetsFolder() {
    if (made_) QDir(QString::fromStdString(path_)).removeRecursively();
  }

 private:
  std::string path_;
  bool made_ = false;
};

TEST(AdaptiveRestoration, SettingsFilesCarryTheMethodAndOpenSettingsStartsAmongThePresets) {
  // Declared before the rig, so the folder is there when the window starts and goes only after the
  // window has gone.
  PresetsFolder presets;
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const std::string classic = rig.dir.file("classic.qlx");
  const std::string adaptive = rig.dir.file("adaptive.qlx");
  rig.prompts.files = {classic};
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  rig.window().sendCommand(CMD_ADAPTIVE_RESTORATION);
  rig.prompts.files = {adaptive};
  rig.window().sendCommand(CMD_SAVE_SETTINGS);
  EXPECT_EQ(readFile(classic).size(), kSettingsFileSize) << "classic settings stay 48 bytes";
  EXPECT_EQ(readFile(adaptive).size(), kSettingsFileMaxSize);

  // The two saves are already in the list; clearing it makes the coming opens entries 0 and 1.
  rig.prompts.dialogs.clear();
  rig.prompts.files = {classic};
  rig.window().sendCommand(CMD_OPEN_SETTINGS);
  ASSERT_EQ(rig.prompts.dialogs.size(), 1u);
  EXPECT_NE(rig.prompts.dialogs[0].folder.find("share/quellix/presets"), std::string::npos)
      << rig.prompts.dialogs[0].folder;
  EXPECT_FALSE(everyModuleAdaptive(rig.processor())) << "the classic file made the modules classic";
  rig.prompts.files = {adaptive};
  rig.window().sendCommand(CMD_OPEN_SETTINGS);
  EXPECT_EQ(rig.prompts.dialogs[1].folder.find("share/quellix/presets"), std::string::npos)
      << "only the first time";
  EXPECT_TRUE(everyModuleAdaptive(rig.processor()));
  EXPECT_TRUE(rig.window().adaptiveRestoration()) << "what the menu's check mark shows when it opens";
}

}  // namespace
}  // namespace quellix::test
