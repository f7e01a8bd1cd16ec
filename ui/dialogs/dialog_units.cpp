/*
 * Converts dialog units to pixels and creates the controls of the small dialogs from them.
 * setUpDialog comes first: it sets the font, measures it and returns the units that the add
 * functions then need. Each control is created with its parent, which owns and deletes it, so
 * callers keep plain pointers.
 */
#include "ui/dialogs/dialog_units.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace quellix {

namespace {

// Rounded a * b / c, as the dialog manager scales its units.
int scale(int a, int b, int c) {
  // The product is taken in 64 bits so it cannot overflow, and half of c is added away from zero
  // before dividing. With baseX 6, 7 units are 42 / 4 = 10.5, and (42 + 2) / 4 gives 11.
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

void name(QWidget* control, int id) {
  if (id != 0) control->setObjectName(QString::number(id));
}

}  // namespace

int DialogUnits::x(int units) const { return scale(units, baseX, 4); }
int DialogUnits::y(int units) const { return scale(units, baseY, 8); }

// Position and size are rounded separately, so neighbouring edges can differ by a pixel: with
// baseX 6, x(1) + x(1) is 4 but x(2) is 3.
QRect DialogUnits::rect(int left, int top, int width, int height) const {
  return {x(left), y(top), x(width), y(height)};
}

QSize DialogUnits::size(int width, int height) const { return {x(width), y(height)}; }

DialogUnits dialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Dividing by 26 gives twice the average of the 52 letters, and adding 1 before halving rounds
  // it. A width of 338 pixels gives 13, then 7, for an average of 6.5.
  return {(letters / 26 + 1) / 2, metrics.height()};
}

QFont dialogFont() {
  QFont font(QStringLiteral("Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits setUpDialog(QDialog* dialog, int width, int height, const QString& caption) {
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog->setModal(true);
  // The font must be set before the units are measured, since they are taken from the dialog's own
  // font.
  dialog->setFont(dialogFont());
  dialog->setWindowTitle(caption);
  const DialogUnits u = dialogUnits(dialog->font());
  dialog->setFixedSize(u.size(width, height));
  return u;
}

QPushButton* addPushButton(QDialog* dialog, const DialogUnits& u, int id, const QString& text,
                           QRect units, bool isDefault) {
  auto* button = new QPushButton(text, dialog);
  name(button, id);
  button->setGeometry(u.rect(units.x(), units.y(), units.width(), units.height()));
  // Enter presses the default button, or the push button that has the focus
  // (an auto-default button stands in for the default one while focused).
  button->setAutoDefault(true);
  button->setDefault(isDefault);
  return button;
}

QLabel* addText(QWidget* parent, const DialogUnits& u, int id, const QString& text, QRect units,
                Qt::Alignment alignment) {
  auto* label = new QLabel(text, parent);
  name(label, id);
  label->setGeometry(u.rect(units.x(), units.y(), units.width(), units.height()));
  // Callers pass the horizontal alignment only; the top flag is added to whatever they give.
  label->setAlignment(alignment | Qt::AlignTop);
  return label;
}

QListWidget* addListBox(QWidget* parent, const DialogUnits& u, int id, QRect units) {
  auto* list = new QListWidget(parent);
  name(list, id);
  list->setGeometry(u.rect(units.x(), units.y(), units.width(), units.height()));
  // Rows stay in the order of insertion, which callers rely on when they match a row number to an
  // entry.
  list->setSortingEnabled(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setFrameShape(QFrame::Box);
  return list;
}

}  // namespace quellix
