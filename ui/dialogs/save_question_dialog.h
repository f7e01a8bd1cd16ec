#pragma once
// The question asked before the open file is closed: "Save processed audio
// file?" with Yes, No and Cancel.
//
// Thread safety: GUI thread only.

#include <functional>

#include <QString>

class QWidget;

namespace quellix {

// Shows the question modally, owned by `owner`. Yes runs `save` while the
// question is still shown (its file dialog and the render appear on top of
// it) and then answers 1, whatever the save did; No answers 1; Cancel and
// the close box answer 0. Enter is Yes; Escape and other keys do nothing.
int runSaveQuestion(QWidget* owner, const QString& caption, const QString& text,
                    const std::function<void()>& save);

}  // namespace quellix
