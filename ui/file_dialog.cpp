/*
 * Runs one file dialog: the remembered folder goes in, a path comes out, and the folder of a
 * successful choice is remembered for the next. A failed dialog and an overlong path end in the
 * same message box.
 */
#include "ui/file_dialog.h"

#include "ui/command_line.h"
#include "ui/common_dialog_error.h"

namespace quellix {

bool runFileDialog(Prompts& prompts, AppState& state, FileDialogRequest::Kind kind, const std::string& title,
                   const char* filter, const char* defaultExtension, std::string* path, int filterIndex) {
  FileDialogRequest request;
  request.kind = kind;
  request.title = title;
  request.filter = filter;
  request.filterIndex = filterIndex;
  request.defaultExtension = defaultExtension;
  request.folder = state.mruDirectory;
  path->clear();
  if (!prompts.chooseFile(request, path)) {
    // A code of 0 is a plain cancel and shows nothing.
    if (const int code = prompts.lastFileDialogError()) showCommonDialogError(prompts, code);
    return false;
  }
  // The path and name fields hold 259 characters and their terminating zero.
  if (path->size() >= kPathCapacity) {
    showCommonDialogError(prompts, kDialogNameTooLong);
    return false;
  }
  // A cancel or an error leaves the old folder.
  state.mruDirectory.assign(splitPath(*path).directory);
  return true;
}

void showCommonDialogError(Prompts& prompts, int code) {
  prompts.showMessage(commonDialogErrorCaption(), commonDialogErrorText(code), MessageIcon::Warning);
}

}  // namespace quellix
