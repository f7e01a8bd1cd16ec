#pragma once
// What the transport changes in the window: the Play button, the output
// meters, the title, the menu items, and the question before an open file is
// closed. The main window implements it; tests record the calls.
//
// Thread safety: called on the GUI thread only.

#include <cstdint>

namespace quellix {

enum class SaveAnswer {
  Yes,     // the processed file was saved (or its saving was tried): go on
  No,      // go on without saving
  Cancel,  // abandon the command
};

class TransportView {
 public:
  virtual ~TransportView() = default;
  virtual void showPlayButton(bool pressed) = 0;
  // Both output level meters to 0.
  virtual void clearOutputMeters() = 0;
  virtual void updateWindowTitle() = 0;
  virtual void enableMenuItem(uint32_t command, bool enabled) = 0;
  virtual void checkMenuItem(uint32_t command, bool checked) = 0;
  virtual void redrawMenuBar() = 0;
  // "Save processed audio file?"; Yes saves before it returns.
  virtual SaveAnswer askSaveProcessed() = 0;
};

}  // namespace quellix
