#pragma once
// What the audio layer asks of the user: message boxes now, the save
// question and file dialogs later. The window implements it with Qt dialogs,
// the command-line tools print the texts, tests script the answers.
//
// Thread safety: called on the thread that drives the audio operation (the
// GUI thread in the program); implementations need not be reentrant.

#include <string_view>

namespace quellix {

enum class MessageIcon { None, Information, Warning, Error };

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with one OK button, owned by the active window.
  virtual void showMessage(std::string_view caption, std::string_view text, MessageIcon icon) = 0;
};

}  // namespace quellix
