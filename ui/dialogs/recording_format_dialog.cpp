/*
 * Lists the recording formats and hands the chosen row back to acceptRecordingFormat. The same
 * SelectionList serves both ways: its `selected` sets the first row shown and is then overwritten
 * with the user's choice. The row number is the link between box and list, so both must keep the
 * same order.
 */
#include "ui/dialogs/recording_format_dialog.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include "audio/devices.h"
#include "ui/dialogs/dialog_units.h"

namespace quellix {

int runRecordingFormatDialog(QWidget* owner, SoundSystem& sound, DeviceChoices& choices) {
  QDialog dialog(owner);
  const DialogUnits u = setUpDialog(&dialog, 132, 95, QStringLiteral("Select Recording Format"));
  QPushButton* ok = addPushButton(&dialog, u, 1, QStringLiteral("OK"), {7, 74, 50, 14}, true);
  QPushButton* cancel = addPushButton(&dialog, u, 2, QStringLiteral("Cancel"), {75, 74, 50, 14});
  QListWidget* formats = addListBox(&dialog, u, 1004, {7, 7, 118, 59});

  // Not const, because the answer is written into it after the dialog closes.
  SelectionList list = recordingFormatList(sound, choices);
  for (const ListItem& entry : list.items) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.text), formats);
    item->setData(Qt::UserRole, static_cast<uint>(entry.data));
  }
  if (!list.items.empty()) formats->setCurrentRow(static_cast<int>(list.selected));

  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return 0;
  // No selection (an empty list) points past the items: the format stays.
  const QList<QListWidgetItem*> selected = formats->selectedItems();
  // With three formats and the second one selected this is 1; with an empty list it is 0, which
  // equals the size and so names no item.
  list.selected = selected.isEmpty() ? list.items.size()
                                     : static_cast<size_t>(formats->row(selected.front()));
  return acceptRecordingFormat(choices, list);
}

}  // namespace quellix
