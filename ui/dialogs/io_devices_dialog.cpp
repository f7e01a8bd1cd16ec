/*
 * Shows the input and output devices in two lists and passes the selected pair to acceptIoDevices.
 * Each row carries its device number as item data, so the answer is read from the selected row and
 * not from its text. The transport's choices supply the preselected rows and also stand in for a
 * list without a selection.
 */
#include "ui/dialogs/io_devices_dialog.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include "audio/devices.h"
#include "audio/transport.h"
#include "ui/dialogs/dialog_units.h"

namespace quellix {

namespace {

// The entries in order, each with its device as item data, and the chosen one selected.
void fill(QListWidget* box, const SelectionList& list) {
  // An item created with the box as its parent is appended to it, so row numbers equal positions
  // in `list.items` and `list.selected` can be used as a row.
  box->clear();
  for (const ListItem& entry : list.items) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.text), box);
    item->setData(Qt::UserRole, static_cast<uint>(entry.data));
  }
  if (!list.items.empty()) box->setCurrentRow(static_cast<int>(list.selected));
}

// The selected entry's device; `current` when nothing is selected.
uint32_t chosen(const QListWidget* box, uint32_t current) {
  const QList<QListWidgetItem*> selected = box->selectedItems();
  // An empty list has nothing selected, so OK then hands back the device already chosen.
  if (selected.isEmpty()) return current;
  return selected.front()->data(Qt::UserRole).toUInt();
}

}  // namespace

int runIoDevicesDialog(QWidget* owner, Transport& transport) {
  QDialog dialog(owner);
  const DialogUnits u = setUpDialog(&dialog, 258, 102, QStringLiteral("Select I/O Devices"));
  QPushButton* ok = addPushButton(&dialog, u, 1, QStringLiteral("OK"), {74, 80, 50, 14}, true);
  QPushButton* cancel = addPushButton(&dialog, u, 2, QStringLiteral("Cancel"), {132, 80, 50, 14});
  QListWidget* inputs = addListBox(&dialog, u, 1010, {7, 15, 117, 59});
  QListWidget* outputs = addListBox(&dialog, u, 1011, {132, 15, 117, 59});
  addText(&dialog, u, 0, QStringLiteral("Input Device:"), {7, 6, 50, 8});
  addText(&dialog, u, 0, QStringLiteral("Output Device:"), {132, 6, 50, 8});

  // A reference to the transport's own choices: the fallbacks below are read after the dialog has
  // closed and so have their values of that moment.
  DeviceChoices& choices = transport.devices();
  fill(outputs, outputDeviceList(transport.sound(), choices));
  fill(inputs, inputDeviceList(transport.sound(), choices));

  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // Leaving here on Cancel keeps acceptIoDevices from being called at all.
  if (dialog.exec() != QDialog::Accepted) return 0;
  return acceptIoDevices(transport, chosen(inputs, choices.selectedInput),
                         chosen(outputs, choices.selectedOutput));
}

}  // namespace quellix
