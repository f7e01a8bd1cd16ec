/*
 * Asks a question with Yes, No and Cancel, and runs the caller's save while the dialog is still
 * open if the answer is Yes. All three buttons go through answer, which turns the identifier into
 * the result: 0 for Cancel, 1 for Yes and No. While the save runs, `saving_` blocks further
 * answers and the close box.
 */
#include "ui/dialogs/save_question_dialog.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

#include "ui/dialogs/dialog_units.h"

namespace quellix {

namespace {

constexpr int kYes = 1007;
constexpr int kNo = 1008;
constexpr int kCancel = 1009;

class SaveQuestionDialog : public QDialog {
 public:
  SaveQuestionDialog(QWidget* owner, const QString& caption, const QString& text,
                     const std::function<void()>& save)
      : QDialog(owner), save_(save) {
    const DialogUnits u = setUpDialog(this, 212, 63, caption);
    QPushButton* yes = addPushButton(this, u, kYes, QStringLiteral("&Yes"), {22, 37, 50, 14}, true);
    QPushButton* no = addPushButton(this, u, kNo, QStringLiteral("&No"), {80, 37, 50, 14});
    QPushButton* cancel =
        addPushButton(this, u, kCancel, QStringLiteral("&Cancel"), {138, 37, 50, 14});
    addText(this, u, 0, text, {35, 16, 141, 8}, Qt::AlignHCenter);
    connect(yes, &QPushButton::clicked, this, [this] { answer(kYes); });
    connect(no, &QPushButton::clicked, this, [this] { answer(kNo); });
    connect(cancel, &QPushButton::clicked, this, [this] { answer(kCancel); });
  }

 protected:
  // Escape is no answer here; Enter still reaches the default button.
  void keyPressEvent(QKeyEvent* event) override {
    // Left to QDialog, Escape would reject the dialog and count as Cancel.
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
  // The close box is Cancel, except while the save is under way.
  void closeEvent(QCloseEvent* event) override {
    if (saving_) {
      event->ignore();
      return;
    }
    // QDialog's own handling rejects the dialog, so the result is 0 as with the Cancel button.
    QDialog::closeEvent(event);
  }

 private:
  void answer(int id) {
    if (saving_) return;  // the save may run the event loop; one answer only
    if (id == kYes) {
      saving_ = true;
      // Calling an empty std::function would throw, so without a save function Yes just closes the
      // dialog.
      if (save_) save_();
      saving_ = false;
    }
    // The save function returns nothing, so 1 says that the user did not cancel, not that a file
    // was written.
    done(id == kCancel ? 0 : 1);
  }

  // A reference, not a copy: the function must outlive the dialog, which holds because
  // runSaveQuestion returns only after exec has finished.
  const std::function<void()>& save_;
  bool saving_ = false;
};

}  // namespace

int runSaveQuestion(QWidget* owner, const QString& caption, const QString& text,
                    const std::function<void()>& save) {
  SaveQuestionDialog dialog(owner, caption, text, save);
  return dialog.exec();
}

}  // namespace quellix
