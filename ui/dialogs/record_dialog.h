#pragma once
// The Record dialog: Start and Stop, the recording format and device, the
// input level and the kilobytes recorded. Stop asks for the file's name;
// the recording saved there becomes the current file and ends the dialog.
//
// Thread safety: GUI thread only; the device thread reaches it through its
// message target.

#include <QDialog>

#include "audio/recorder.h"
#include "platform/prompts.h"
#include "ui/app_state.h"
#include "ui/qt_message_target.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quellix {

class RecordDialog final : public QDialog {
 public:
  static constexpr int kStartStop = 1001;
  static constexpr int kDevice = 1002;
  static constexpr int kLevel = 1004;
  static constexpr int kFormat = 1005;
  static constexpr int kKilobytes = 1006;
  static constexpr int kCancel = 1009;

  RecordDialog(QWidget* owner, Recorder& recorder, Transport& transport, AppState& state, Prompts& prompts);
  ~RecordDialog() override;

  // Shows the dialog modally: 1 when a recording was saved to a file the
  // user chose, 0 otherwise.
  int run();
  // Where the recording's level, kilobytes and faults arrive.
  MessageTarget& messageTarget() { return target_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void startStop();
  void start();
  void stop();
  // Stops the recorder and shows the dialog idle again: 0, or the errno of
  // a last write that failed.
  int endRecording();
  // The save dialog after a stop, again after a copy that failed.
  void saveRecording();
  void deviceClicked();
  void formatClicked();
  void closeRequest(int result);
  void handleMessage(const Message& message);
  void setIdleButtons(bool idle);

  Recorder& recorder_;
  Transport& transport_;
  AppState& state_;
  Prompts& prompts_;
  QtMessageTarget target_;
  QPushButton* startStop_ = nullptr;
  QPushButton* format_ = nullptr;
  QPushButton* device_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* level_ = nullptr;
  QLabel* kilobytes_ = nullptr;
  bool ending_ = false;
};

}  // namespace quellix
