// Save...: the current file rendered through the Processor into a file the
// user chooses, which then becomes the current file. The file is saved in
// its own container and sample format: an 8/16-bit WAVE file as it always
// was, every other one through the render that takes every format, in the
// container the chosen name's extension names (the open file's when it
// names none).
#include <QApplication>

#include <algorithm>

#include "audio/commands.h"
#include "audio/output_container.h"
#include "audio/render.h"
#include "ui/file_dialog.h"
#include "ui/main_window.h"

namespace quellix {

namespace {

// Whether the open file is an 8/16-bit PCM WAVE file that the classic render writes.
bool isClassicWave(CurrentFile& file) {
  const WaveFormat& f = file.format();
  return !file.isSoundFile() && f.formatTag == WAVE_FORMAT_PCM && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         f.channels <= 2;
}

// The Save dialog's list for a file in `container`: that container, then
// all files; kept in `state`, which outlives the dialog.
const char* saveFilter(AppState& state, SoundContainer container, std::string* extension) {
  *extension = primaryExtension(container);
  if (container == SoundContainer::Wave) return state.waveFilter.data();
  // Names in either case are listed; the one a name without an extension gets is lower case.
  std::string upper = *extension;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string pattern = "*." + *extension + ";*." + upper;
  std::string list = std::string(soundContainerName(container)) + " Audio Files (" + pattern + ")";
  list += '\0' + pattern + '\0' + "All Files (*.*)" + '\0' + "*.*" + '\0';
  state.containerFilter.fill(0);
  list.copy(state.containerFilter.data(), std::min(list.size(), state.containerFilter.size() - 2));
  return state.containerFilter.data();
}

}  // namespace

void MainWindow::saveCommand() {
  sendCommand(CMD_STOP);
  CurrentFile& file = transport_->file();
  std::string extension;
  const char* filter = saveFilter(state_, file.isOpen() ? file.container() : SoundContainer::Wave, &extension);
  std::string destination;
  if (!chooseFile(FileDialogRequest::Kind::Save, state_.saveProcessedTitle, filter, extension.c_str(),
                  &destination))
    return;

  const std::string fileName = file.fileName();
  const auto progress = [this, &fileName](const RenderProgress& p) {
    setWindowTitle(QString::fromLocal8Bit((state_.messageCaption + renderProgressTitle(p, fileName)).c_str()));
    // The title is the only sign of progress: let it show.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  const std::optional<Container> named = extensionOf(destination).empty() ? std::nullopt : containerForOutput(destination);
  RenderResult result;
  if (file.isOpen() && isClassicWave(file) && named.value_or(Container::Wave) == Container::Wave) {
    result = renderCurrentFile(file, *processor_, destination, progress);
  } else {
    RenderOptions options;
    options.everyFormat = true;
    options.container = named;  // none: the open file's container
    result = renderCurrentFile(file, *processor_, destination, options, progress);
  }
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
