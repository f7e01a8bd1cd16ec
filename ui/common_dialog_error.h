#pragma once
// The texts of the file dialogs' failures, by the code the dialog reports.
//
// Thread safety: any thread.

#include <string>

namespace quellix {

inline constexpr size_t kDialogErrorTextCapacity = 256;
inline constexpr size_t kDialogErrorCaptionCapacity = 128;

// The text for `code` (the table's codes 0xFFFF and 1 to 12, the name
// errors, or a general text naming any other code), at most 255 characters.
std::string commonDialogErrorText(int code);
// "Common Dialog Error!"
std::string commonDialogErrorCaption();

}  // namespace quellix
