// Save...: the current file rendered through the Processor into a file the
// user chooses, which then becomes the current file.
#include <QApplication>

#include "audio/commands.h"
#include "audio/render.h"
#include "ui/file_dialog.h"
#include "ui/main_window.h"

namespace quellix {

void MainWindow::saveCommand() {
  sendCommand(CMD_STOP);
  std::string destination;
  if (!chooseFile(FileDialogRequest::Kind::Save, state_.saveProcessedTitle, state_.waveFilter.data(), kWaveExtension,
                  &destination))
    return;

  CurrentFile& file = transport_->file();
  const std::string fileName = file.fileName();
  const auto progress = [this, &fileName](const RenderProgress& p) {
    setWindowTitle(QString::fromLocal8Bit((state_.messageCaption + renderProgressTitle(p, fileName)).c_str()));
    // The title is the only sign of progress: let it show.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  const RenderResult result = renderCurrentFile(file, *processor_, destination, progress);
  if (result.status != RenderResult::Status::Saved && !result.message.empty()) {
    prompts_.showMessage(state_.messageCaption, result.message,
                         result.status == RenderResult::Status::Failed ? MessageIcon::Warning
                                                                       : MessageIcon::Information);
  }
  if (file.isOpen()) {
    // The saved file (or, when nothing was saved, the source) is open.
    transport_->fileOpened();
  } else {
    // Re-opening failed after its message: no file is open, as after Close.
    sendCommand(CMD_STOP | STOP_CLOSE_FILE);
    transport_->closeOutput();
  }
  updateWindowTitle();
}

}  // namespace quellix
