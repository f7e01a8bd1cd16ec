// The File menu's commands that take a file from a dialog: Open (every
// sound file Quellix reads) and the two settings commands; a file that was
// opened becoming the current file.
#include <QCoreApplication>

#include <filesystem>
#include <system_error>

#include "audio/settings_file.h"
#include "engine/settings.h"
#include "ui/file_dialog.h"
#include "ui/main_window.h"
#include "ui/unprocessed_format.h"

namespace quellix {

bool MainWindow::chooseFile(FileDialogRequest::Kind kind, const std::string& title, const char* filter,
                            const char* defaultExtension, std::string* path, int filterIndex) {
  return runFileDialog(prompts_, state_, kind, title, filter, defaultExtension, path, filterIndex);
}

void MainWindow::openCommand() {
  if (!transport_->closeOpenFile()) return;
  std::string path;
  // Every sound file Quellix reads is shown first; the WAVE entry leads the list.
  if (!chooseFile(FileDialogRequest::Kind::Open, state_.openWaveTitle, state_.openFilter.data(), kWaveExtension, &path,
                  kSoundFilesFilterIndex))
    return;
  CurrentFile& file = transport_->file();
  if (!file.setPath(path) || file.openCurrentFile() != 0) return;
  fileOpened();
}

void MainWindow::fileOpened() {
  CurrentFile& file = transport_->file();
  if (processor_) {
    if (const std::string refusal = unprocessedFormatMessage(*processor_, file.format(), file.fileName());
        !refusal.empty()) {
      file.closeCurrentFile();
      prompts_.showMessage(state_.messageCaption, refusal, MessageIcon::Warning);
      return;
    }
  }
  transport_->fileOpened();
}

void MainWindow::openSettingsCommand() {
  // The first Open Settings starts among the shipped presets beside the
  // program; the folder of the file dialogs is kept when it is cancelled.
  const std::string kept = state_.mruDirectory;
  if (!settingsFolderShown_) {
    settingsFolderShown_ = true;
    const std::string presets =
        presetsFolder(QCoreApplication::applicationDirPath().toLocal8Bit().toStdString());
    std::error_code error;
    if (std::filesystem::is_directory(presets, error)) {
      state_.mruDirectory = std::filesystem::weakly_canonical(presets, error).string();
    }
  }
  std::string path;
  if (!chooseFile(FileDialogRequest::Kind::Open, state_.openSettingsTitle, state_.settingsFilter.data(),
                  kSettingsExtension, &path)) {
    state_.mruDirectory = kept;
    return;
  }
  SettingsRecord record;
  MethodSettings methods;
  if (const std::string error = readSettingsFile(path, &record, &methods); !error.empty()) {
    prompts_.showMessage(state_.messageCaption, "No settings were loaded.\r\r" + error + ".", MessageIcon::Warning);
    return;
  }
  clampPositions(record);
  ApplySettings(*processor_, state_.panel.copies, record);
  ApplyMethods(*processor_, methods);
  refreshPanel();
}

void MainWindow::saveSettingsCommand() {
  std::string path;
  if (!chooseFile(FileDialogRequest::Kind::Save, state_.saveSettingsTitle, state_.settingsFilter.data(),
                  kSettingsExtension, &path))
    return;
  SettingsRecord record;
  CollectSettings(*processor_, state_.panel.copies, &record);
  // The dialog has asked before replacing a file of that name.
  if (const std::string error = writeSettingsFile(path, record, CollectMethods(*processor_), true);
      !error.empty()) {
    prompts_.showMessage(state_.messageCaption, "The settings were not saved.\r\r" + error + ".",
                         MessageIcon::Warning);
  }
}

}  // namespace quellix
