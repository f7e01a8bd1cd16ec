// The File menu's commands that take a file from a dialog: Open (every
// sound file Quellix reads) and the two settings commands.
#include "audio/settings_file.h"
#include "engine/settings.h"
#include "ui/file_dialog.h"
#include "ui/main_window.h"

namespace quellix {

bool MainWindow::chooseFile(FileDialogRequest::Kind kind, const std::string& title, const char* filter,
                            const char* defaultExtension, std::string* path, int filterIndex) {
  return runFileDialog(prompts_, state_, kind, title, filter, defaultExtension, path, filterIndex);
}

void MainWindow::openCommand() {
  if (!transport_->closeOpenFile()) return;
  std::string path;
  // Every sound file Quellix reads is shown first; the WAVE entry leads the list.
  if (!chooseFile(FileDialogRequest::Kind::Open, state_.openWaveTitle, state_.openFilter.data(), "WAV", &path,
                  kSoundFilesFilterIndex))
    return;
  CurrentFile& file = transport_->file();
  if (!file.setPath(path) || file.openCurrentFile() != 0) return;
  transport_->fileOpened();
}

void MainWindow::openSettingsCommand() {
  std::string path;
  if (!chooseFile(FileDialogRequest::Kind::Open, state_.openSettingsTitle, state_.settingsFilter.data(), "QLX",
                  &path))
    return;
  SettingsRecord record;
  if (const std::string error = readSettingsFile(path, &record); !error.empty()) {
    prompts_.showMessage(state_.messageCaption, "No settings were loaded.\r\r" + error + ".", MessageIcon::Warning);
    return;
  }
  clampPositions(record);
  ApplySettings(*processor_, state_.panel.copies, record);
  refreshPanel();
}

void MainWindow::saveSettingsCommand() {
  std::string path;
  if (!chooseFile(FileDialogRequest::Kind::Save, state_.saveSettingsTitle, state_.settingsFilter.data(), "QLX",
                  &path))
    return;
  SettingsRecord record;
  CollectSettings(*processor_, state_.panel.copies, &record);
  // The dialog has asked before replacing a file of that name.
  if (const std::string error = writeSettingsFile(path, record, true); !error.empty()) {
    prompts_.showMessage(state_.messageCaption, "The settings were not saved.\r\r" + error + ".",
                         MessageIcon::Warning);
  }
}

}  // namespace quellix
