/*
 * Shows the program's messages, questions and file choosers as modal Qt dialogs, parented to
 * whichever window is active at the time of the call. Message and question texts pass through
 * dialogText, which decodes local 8-bit text and normalises line breaks, while file dialogs decode
 * their strings directly and get their filters from qtFilter. Results go back as Answer values or
 * a local 8-bit path, so callers need no Qt types. No state is kept between calls.
 */
#include "ui/qt_prompts.h"

#include <cstring>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/dialogs/save_question_dialog.h"

namespace quellix {

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QString dialogText(std::string_view text) {
  // The length is passed because a string_view need not end in a null.
  QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  // Pairs go first: replacing lone "\r" first would turn "a\r\nb" into "a\n\nb", with a blank
  // line.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

void QtPrompts::showMessage(std::string_view caption, std::string_view text, MessageIcon icon) {
  QMessageBox box(boxIcon(icon), dialogText(caption), dialogText(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

Answer QtPrompts::askYesNoCancel(std::string_view caption, std::string_view text) {
  QMessageBox box(QMessageBox::Question, dialogText(caption), dialogText(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                  QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Yes);
  // Escape or closing the box counts as Cancel, so dismissing it never answers No.
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
  }
}

Answer QtPrompts::askSaveProcessed(std::string_view caption, std::string_view text,
                                  const std::function<void()>& save) {
  bool yes = false;
  // The callback holds references to locals, so it must run before this call returns. It sets
  // `yes` even when `save` is empty.
  const int result = runSaveQuestion(QApplication::activeWindow(), dialogText(caption), dialogText(text), [&] {
    yes = true;
    if (save) save();
  });
  // Zero means Cancel whatever `yes` holds; otherwise `yes` alone separates Yes from No.
  if (result == 0) return Answer::Cancel;
  return yes ? Answer::Yes : Answer::No;
}

// Walks null-separated name and pattern pairs up to an empty string; a null list gives an empty
// result. "Wave (*.WAV)\0*.WAV\0\0" becomes "Wave (*.WAV *.wav)".
QString qtFilter(const char* list) {
  QStringList filters;
  for (const char* at = list; at && *at;) {
    const char* pattern = at + std::strlen(at) + 1;
    if (!*pattern) break;
    QString name = QString::fromLocal8Bit(at);
    const QString patterns = QString::fromLocal8Bit(pattern);
    QStringList both;
    for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      both << p;
      // A pattern without capitals, such as "*.*", is added just once.
      if (p.toLower() != p) both << p.toLower();
    }
    // The name shows the pattern; Qt reads the patterns from the last brackets.
    const qsizetype bracket = name.lastIndexOf(QLatin1Char('('));
    if (bracket >= 0) name.truncate(bracket);
    filters << name.trimmed() + QStringLiteral(" (") + both.join(QLatin1Char(' ')) + QLatin1Char(')');
    at = pattern + std::strlen(pattern) + 1;
  }
  return filters.join(QStringLiteral(";;"));
}

bool QtPrompts::chooseFile(const FileDialogRequest& request, std::string* path) {
  QFileDialog dialog(QApplication::activeWindow(), QString::fromLocal8Bit(request.title.c_str()),
                     QString::fromLocal8Bit(request.folder.c_str()), qtFilter(request.filter));
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QString::fromLocal8Bit(request.defaultExtension.c_str()));
  const QStringList filters = dialog.nameFilters();
  // The index counts from zero here; 0 or one past the end leaves the dialog's initial filter.
  if (request.filterIndex > 0 && request.filterIndex < filters.size()) dialog.selectNameFilter(filters[request.filterIndex]);
  // On cancel `*path` keeps its old value.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().constFirst().toLocal8Bit().toStdString();
  return true;
}

}  // namespace quellix
