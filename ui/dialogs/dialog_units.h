#pragma once
// The small dialogs are laid out in dialog units, as their tables give them:
// a horizontal unit is a quarter of the dialog font's average character
// width, a vertical unit an eighth of its height, so the controls grow with
// the font. Controls that have an identifier carry it as their object name
// ("1007"), which is how the window and its tests find them.
//
// Thread safety: GUI thread only.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace quellix {

struct DialogUnits {
  int baseX = 0;  // average character width in pixels
  int baseY = 0;  // character height in pixels

  int x(int units) const;
  int y(int units) const;
  QRect rect(int x, int y, int width, int height) const;
  QSize size(int width, int height) const;
};

// The units of `font`: the average width of the 52 Latin letters, rounded,
// and the font's height.
DialogUnits dialogUnits(const QFont& font);
// The dialogs' font: a sans-serif face at 8 points.
QFont dialogFont();

// Makes `dialog` a fixed, modal dialog of `width` × `height` units with a
// caption, a system menu and a close box, in the dialog font.
DialogUnits setUpDialog(QDialog* dialog, int width, int height, const QString& caption);

// Controls placed at their units. `id` 0: none (no object name).
QPushButton* addPushButton(QDialog* dialog, const DialogUnits& u, int id, const QString& text,
                           QRect units, bool isDefault = false);
QLabel* addText(QWidget* parent, const DialogUnits& u, int id, const QString& text, QRect units,
                Qt::Alignment alignment = Qt::AlignLeft);
// A list box with a border and a vertical scroll bar, unsorted, one choice.
QListWidget* addListBox(QWidget* parent, const DialogUnits& u, int id, QRect units);

// The control of `dialog` whose identifier is `id`, or null.
template <typename Control>
Control* controlById(QWidget* dialog, int id);

}  // namespace quellix

#include <QWidget>

template <typename Control>
Control* quellix::controlById(QWidget* dialog, int id) {
  return dialog->findChild<Control*>(QString::number(id));
}
