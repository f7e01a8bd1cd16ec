#pragma once
// Message boxes and questions as Qt dialogs owned by the active window. The
// program's texts mark line breaks with "\r"; they are shown as new lines.
//
// Thread safety: GUI thread only.

#include <QString>

#include "platform/prompts.h"

namespace quellix {

class QtPrompts final : public Prompts {
 public:
  void showMessage(std::string_view caption, std::string_view text, MessageIcon icon) override;
  Answer askYesNoCancel(std::string_view caption, std::string_view text) override;
  // The question as its own dialog, which stays up while Yes saves.
  Answer askSaveProcessed(std::string_view caption, std::string_view text,
                          const std::function<void()>& save) override;
  bool chooseFile(const FileDialogRequest& request, std::string* path) override;
};

// A filter list as Qt's file dialogs take it ("Name (*.WAV *.wav);;..."): each
// pattern also in lower case, since names on Linux tell the cases apart.
QString qtFilter(const char* list);

// The text as a dialog shows it: "\r\n" and "\r" become line breaks.
QString dialogText(std::string_view text);

}  // namespace quellix
