#pragma once
// What the program asks of the user: message boxes and questions. The
// window implements it with Qt dialogs, the command-line tools print the
// texts, tests script the answers.
//
// Thread safety: called on the thread that drives the audio operation (the
// GUI thread in the program); implementations need not be reentrant.

#include <string>
#include <string_view>

namespace quellix {

enum class MessageIcon { None, Information, Warning, Error };
enum class Answer { Yes, No, Cancel };

// A file dialog: what it is for, its filter list (zero-terminated name and
// pattern texts, ending in an empty one), the extension added to a name
// without one, and the folder it starts in.
struct FileDialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::string title;
  const char* filter = nullptr;
  std::string defaultExtension;
  std::string folder;
};

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with one OK button, owned by the active window.
  virtual void showMessage(std::string_view caption, std::string_view text, MessageIcon icon) = 0;
  // A question with Yes, No and Cancel, owned by the active window; closing
  // it is Cancel. Tools that cannot ask keep this default and abandon.
  virtual Answer askYesNoCancel(std::string_view caption, std::string_view text) {
    (void)caption;
    (void)text;
    return Answer::Cancel;
  }
  // The chosen file's full path, or false when the dialog was cancelled (an
  // open dialog takes only files that exist; a save dialog asks before it
  // replaces one).
  virtual bool chooseFile(const FileDialogRequest& request, std::string* path) {
    (void)request;
    (void)path;
    return false;
  }
};

}  // namespace quellix
