// The commands of the Options and Help menus and the Record item: the device
// dialog, help, the About box and recording.
#include <QCoreApplication>

#include "ui/artwork/artwork.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/io_devices_dialog.h"
#include "ui/dialogs/record_dialog.h"
#include "ui/help/help_file.h"
#include "ui/help/help_viewer.h"
#include "ui/main_window.h"

namespace quellix {

namespace {
// A help window's place as text is about 90 characters.
constexpr size_t kHelpPlaceCapacity = 512;
}  // namespace

void MainWindow::selectDevicesCommand() {
  transport_->selectDevicesCommand();
  runIoDevicesDialog(this, *transport_);
}

void MainWindow::aboutCommand() { runAboutDialog(this, programIcon(64)); }

void MainWindow::contentsCommand() {
  std::string installDir;
  std::string place;
  bool haveInstallDir = false;
  if (openPreferences_) {
    if (std::unique_ptr<Preferences> preferences = openPreferences_()) {
      haveInstallDir = preferences->readText("InstallDir", kPathCapacity, &installDir);
      if (!preferences->readText(kHelpWindowPlace, kHelpPlaceCapacity, &place)) place.clear();
    }
  }
  const std::string path = findHelpFile(haveInstallDir ? &installDir : nullptr,
                                        QCoreApplication::applicationDirPath().toLocal8Bit().toStdString());
  if (!path.empty() && showHelpContents(this, path, place)) return;
  prompts_.showMessage("Help File Error", "Could not open help file.  Try \r\ropening directly from the file manager.",
                       MessageIcon::None);
}

void MainWindow::recordCommand() {
  if (!recorder_->beforeDialog()) return;
  int result = 0;
  {
    RecordDialog dialog(this, *recorder_, *transport_, state_, prompts_);
    result = dialog.run();
  }
  recorder_->afterDialog(result == 1);
}

}  // namespace quellix
