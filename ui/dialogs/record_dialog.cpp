/*
 * Runs a recording from a modal dialog. The buttons call the recorder, and the recorder reports
 * level, size and faults as messages to `target_`, which handleMessage shows. Stop and a fault
 * take the same way out: endRecording, a message if something failed, then saveRecording. Cancel,
 * the close box and a finished save all end in closeRequest, which settles the recorder before the
 * dialog returns its result.
 */
#include "ui/dialogs/record_dialog.h"

#include <unistd.h>

#include <algorithm>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "audio/commands.h"
#include "platform/safe_replace.h"
#include "ui/command_line.h"
#include "ui/dialogs/dialog_units.h"
#include "ui/dialogs/io_devices_dialog.h"
#include "ui/dialogs/recording_format_dialog.h"
#include "ui/file_dialog.h"

namespace quellix {

namespace {

// The meter's top step; the scale below it runs from -40dB at the left to 0dB at the right.
constexpr int kLevelRange = 40;

}  // namespace

RecordDialog::RecordDialog(QWidget* owner, Recorder& recorder, Transport& transport, AppState& state,
                           Prompts& prompts)
    : QDialog(owner), recorder_(recorder), transport_(transport), state_(state), prompts_(prompts) {
  const DialogUnits u = setUpDialog(this, 229, 68, QStringLiteral("Record"));
  startStop_ = addPushButton(this, u, kStartStop, QStringLiteral("Start"), {8, 7, 50, 14}, true);
  format_ = addPushButton(this, u, kFormat, QStringLiteral("Format..."), {8, 47, 50, 14});
  device_ = addPushButton(this, u, kDevice, QStringLiteral("Device..."), {8, 27, 50, 14});
  cancel_ = addPushButton(this, u, kCancel, QStringLiteral("Cancel"), {172, 47, 50, 14});
  level_ = new QProgressBar(this);
  level_->setObjectName(QString::number(kLevel));
  level_->setGeometry(u.rect(69, 21, 153, 8));
  level_->setTextVisible(false);
  addText(this, u, 0, QStringLiteral("Recording Level"), {69, 9, 64, 8});
  addText(this, u, 0, QStringLiteral("-40dB"), {69, 29, 23, 8});
  addText(this, u, 0, QStringLiteral("-20dB"), {134, 29, 23, 8}, Qt::AlignHCenter);
  addText(this, u, 0, QStringLiteral("0dB"), {199, 29, 23, 8}, Qt::AlignRight);
  kilobytes_ = addText(this, u, kKilobytes, QStringLiteral("0"), {67, 46, 46, 12}, Qt::AlignRight);
  addText(this, u, 0, QStringLiteral("KB Recorded"), {119, 46, 46, 12});

  connect(startStop_, &QPushButton::clicked, this, [this] { startStop(); });
  connect(device_, &QPushButton::clicked, this, [this] { deviceClicked(); });
  connect(format_, &QPushButton::clicked, this, [this] { formatClicked(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { closeRequest(0); });

  // Opening: everything enabled, the meter at 0 of 40, not recording.
  setIdleButtons(true);
  level_->setRange(0, kLevelRange);
  level_->setValue(0);
  // The handler is in place before the recorder learns of the target, so no report can arrive
  // without one.
  target_.setHandler([this](const Message& message) { handleMessage(message); });
  recorder_.setDialog(&target_);
}

// The recorder must let go of the target first, because `target_` is destroyed right after this
// body and the recorder lives on.
RecordDialog::~RecordDialog() { recorder_.setDialog(nullptr); }

// exec returns the value that closeRequest gives to done.
int RecordDialog::run() { return exec(); }

// The Start/Stop button is not disabled here, only relabelled, since it is what ends a recording.
void RecordDialog::setIdleButtons(bool idle) {
  device_->setEnabled(idle);
  format_->setEnabled(idle);
  cancel_->setEnabled(idle);
  startStop_->setText(idle ? QStringLiteral("Start") : QStringLiteral("Stop"));
}

// The recorder's state decides, not the button's label, so the two cannot disagree about what a
// click does.
void RecordDialog::startStop() {
  if (recorder_.recording()) {
    stop();
  } else {
    start();
  }
}

void RecordDialog::start() {
  // The other buttons go off before the recorder starts and come back if it fails. The old level,
  // kilobytes and title change only after a successful start.
  setIdleButtons(false);
  if (!recorder_.start()) {
    setIdleButtons(true);
    return;
  }
  level_->setValue(0);
  kilobytes_->setText(QStringLiteral("0"));
  setWindowTitle(QStringLiteral("Recording..."));
}

// Only the title goes back here; the buttons keep their recording state until the save dialog has
// been answered.
int RecordDialog::endRecording() {
  const int error = recorder_.stop();
  setWindowTitle(QStringLiteral("Record"));
  return error;
}

void RecordDialog::stop() {
  // A failed last write is reported but does not end the matter: the part that was written is
  // still offered for saving.
  if (const int error = endRecording()) {
    prompts_.showMessage(state_.messageCaption,
                         "The end of the recording could not be written to the disk: " + writeErrorText(error) +
                             ".\r\rWhat reached the disk can be saved now.",
                         MessageIcon::Warning);
  }
  saveRecording();
}

void RecordDialog::saveRecording() {
  // Only CopyFailed asks for a name again; any other result leaves the loop and closes the dialog
  // with 1.
  for (;;) {
    std::string path;
    const bool chosen = runFileDialog(prompts_, state_, FileDialogRequest::Kind::Save, state_.saveRecordedTitle,
                                      state_.waveFilter.data(), kWaveExtension, &path);
    // Done before the answer is looked at, so a cancelled save returns the user to an idle dialog
    // that can start again or be closed.
    setIdleButtons(true);
    // Cancelled: the temporary file keeps the recording until the next Start.
    if (!chosen) return;
    // The next relative path is taken from where the recording went.
    if (::chdir(state_.mruDirectory.c_str()) != 0) {
      // Not being able to go there changes nothing that matters here.
    }
    // The second argument is the name without its directory: "a.wav" for "/tmp/a.wav".
    const Recorder::SaveResult result = recorder_.save(path, std::string(splitPath(path).fileName));
    if (result != Recorder::SaveResult::CopyFailed) break;
  }
  closeRequest(1);
}

void RecordDialog::deviceClicked() {
  // Start is off while the device is being chosen, so no recording can begin in the middle of a
  // change.
  startStop_->setEnabled(false);
  runIoDevicesDialog(this, transport_);
  startStop_->setEnabled(true);
}

void RecordDialog::formatClicked() {
  // Start is off here for the same reason as in deviceClicked.
  startStop_->setEnabled(false);
  runRecordingFormatDialog(this, transport_.sound(), transport_.devices());
  startStop_->setEnabled(true);
}

void RecordDialog::closeRequest(int result) {
  // The first request wins; once the dialog is ending, a later one must neither touch the recorder
  // nor call done again.
  if (ending_) return;
  if (recorder_.recording()) {
    // Closed while recording: the recording is thrown away.
    recorder_.discard();
    // A discarded recording is never reported as saved, whatever result was asked for.
    result = 0;
  } else {
    recorder_.resetInput();
  }
  ending_ = true;
  done(result);
}

void RecordDialog::closeEvent(QCloseEvent* event) {
  // Ignoring the event leaves the closing to closeRequest, so the recorder is dealt with first.
  // The close box works during a recording too, when Cancel is disabled.
  event->ignore();
  closeRequest(0);
}

void RecordDialog::keyPressEvent(QKeyEvent* event) {
  // Escape is not one of this dialog's commands.
  if (event->key() == Qt::Key_Escape) {
    // Passed on to QDialog, Escape would reject the dialog without going through closeRequest, and
    // a running recording would not be discarded.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The meaning of `first` and `second` depends on the message's id; ids not listed are ignored.
void RecordDialog::handleMessage(const Message& message) {
  switch (message.id) {
    case UM_REC_KBYTES:
      kilobytes_->setText(QString::number(static_cast<int>(message.first)));
      return;
    case UM_REC_LEVEL:
      // The signed cast lets a negative level stay negative, so -3 shows as 0 and 55 as 40.
      level_->setValue(std::clamp(static_cast<int>(static_cast<intptr_t>(message.first)), 0, kLevelRange));
      return;
    case UM_REC_FAULT: {
      // A fault can arrive after Stop has already ended the recording; handling it then would open
      // the save dialog a second time.
      if (!recorder_.recording()) return;
      // Told below; a last write that failed as well adds nothing new.
      endRecording();
      // `second` is a device error in this case and a write error in the other, so each needs its
      // own text function.
      if (message.first == kRecordingInputFailed) {
        prompts_.showMessage("Input Error",
                             std::string("The input device stopped recording.  \r\r") +
                                 deviceErrorText(static_cast<int>(message.second)) +
                                 "\r\rWhat was recorded until then can be saved now.",
                             MessageIcon::None);
      } else {
        prompts_.showMessage(state_.messageCaption,
                             "The recording stopped: it could not be written to the disk: " +
                                 writeErrorText(static_cast<int>(message.second)) +
                                 ".\r\rWhat was recorded until then can be saved now.",
                             MessageIcon::Warning);
      }
      saveRecording();
      return;
    }
    default:
      return;
  }
}

}  // namespace quellix
