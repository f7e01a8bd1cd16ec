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
};

// The text as a dialog shows it: "\r\n" and "\r" become line breaks.
QString dialogText(std::string_view text);

}  // namespace quellix
