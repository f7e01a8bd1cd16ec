#include "ui/qt_prompts.h"

#include <QApplication>
#include <QMessageBox>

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
  QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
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
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
  }
}

}  // namespace quellix
