#pragma once
// The steps every file dialog of the program shares: it starts in the most
// recently used folder, a cancel ends the command silently, a failure is
// reported in the file dialogs' error box, and the chosen file's folder is
// where the next one starts.
//
// Thread safety: GUI thread only.

#include <string>

#include "platform/prompts.h"
#include "ui/app_state.h"

namespace quellix {

// The extensions a file dialog adds to a name typed without one: lower case,
// as Linux users write them (opening matches either case: see qtFilter).
inline constexpr char kWaveExtension[] = "wav";
inline constexpr char kSettingsExtension[] = "qlx";

// The chosen full path (true), or false after a cancel or a failure.
// `filterIndex` is the entry of `filter` the dialog shows first.
bool runFileDialog(Prompts& prompts, AppState& state, FileDialogRequest::Kind kind, const std::string& title,
                   const char* filter, const char* defaultExtension, std::string* path, int filterIndex = 0);

// The error box for a file dialog that failed with `code`.
void showCommonDialogError(Prompts& prompts, int code);

}  // namespace quellix
