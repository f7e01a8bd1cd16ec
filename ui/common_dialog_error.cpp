/*
 * Turns a file dialog's error code into a message: the table codes are loaded by number, the two
 * name errors have fixed texts, and any other code is shown in hexadecimal.
 */
#include "ui/common_dialog_error.h"

#include <cstdio>

#include "platform/prompts.h"
#include "ui/app_state.h"

namespace quellix {

namespace {

constexpr int kFirstDialogErrorText = 16385;  // "Unable to create dialog box."
constexpr int kDialogErrorCaption = 16398;

}  // namespace

std::string commonDialogErrorText(int code) {
  if (code == kDialogCreateFailed) return loadText(kFirstDialogErrorText, kDialogErrorTextCapacity);
  // Code 1 loads text 16386 and code 12 text 16397, the last number before the caption's 16398.
  if (code >= 1 && code <= 12) return loadText(kFirstDialogErrorText + code, kDialogErrorTextCapacity);
  switch (code) {
    case kDialogNameTooLong: return "The path of the chosen file is too long: at most 259 characters.";
    case kDialogInvalidName: return "The name of the chosen file cannot be used.";
    default: break;
  }
  char text[kDialogErrorTextCapacity];
  std::snprintf(text, sizeof text, "The file dialog failed (error 0x%X).", static_cast<unsigned>(code));
  return text;
}

std::string commonDialogErrorCaption() { return loadText(kDialogErrorCaption, kDialogErrorCaptionCapacity); }

}  // namespace quellix
