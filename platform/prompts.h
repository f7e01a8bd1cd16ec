#pragma once
// What the program asks of the user: message boxes and questions. The
// window implements it with Qt dialogs, the command-line tools print the
// texts, tests script the answers.
//
// Thread safety: called on the thread that drives the audio operation (the
// GUI thread in the program); implementations need not be reentrant.

#include <functional>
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
  int filterIndex = 0;  // the entry of `filter` shown first
  std::string defaultExtension;
  std::string folder;
};

// Why a file dialog failed.
inline constexpr int kDialogCreateFailed = 0xFFFF;   // the dialog could not be made
inline constexpr int kDialogNameTooLong = 0x3003;    // the chosen path does not fit its field
inline constexpr int kDialogInvalidName = 0x3002;    // the name is not a usable file name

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
  // The question before the open file is closed, with Yes, No and Cancel;
  // Yes runs `save` while the question is still shown. Closing it is Cancel.
  virtual Answer askSaveProcessed(std::string_view caption, std::string_view text,
                                  const std::function<void()>& save) {
    const Answer answer = askYesNoCancel(caption, text);
    if (answer == Answer::Yes && save) save();
    return answer;
  }
  // The chosen file's full path, or false when the dialog ended without one
  // (an open dialog takes only files that exist; a save dialog asks before
  // it replaces one).
  virtual bool chooseFile(const FileDialogRequest& request, std::string* path) {
    (void)request;
    (void)path;
    return false;
  }
  // Why the last file dialog ended without a file: 0 when the user cancelled
  // it, else one of the codes below.
  virtual int lastFileDialogError() const { return 0; }
};

}  // namespace quellix
