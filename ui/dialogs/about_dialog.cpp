/*
 * Builds the About box on the stack, runs it modally and lets it go on return. The dialog units
 * from setUpDialog place every control, so the layout follows the font. The icon is scaled to
 * pixels only after its label has been given its size.
 */
#include "ui/dialogs/about_dialog.h"

#include <algorithm>

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "ui/dialogs/dialog_units.h"

namespace quellix {

namespace {

// One line under the version; the licence in full is its tool tip.
constexpr const char* kNotice = "Brightfold. Free software, GPLv3+.";
constexpr const char* kLicence =
    "Quellix is free software: you can redistribute it and/or modify it under the terms of "
    "the GNU General Public License as published by the Free Software Foundation, either "
    "version 3 of the License, or (at your option) any later version. It comes with "
    "ABSOLUTELY NO WARRANTY; see the LICENSE file for details.\n"
    "It uses FFTW (GPL-2.0-or-later), Qt (under the LGPL-3.0) and PortAudio (MIT).";

}  // namespace

void runAboutDialog(QWidget* owner, const QImage& icon) {
  QDialog dialog(owner);
  const DialogUnits u = setUpDialog(&dialog, 192, 73, QStringLiteral("About Quellix"));
  QPushButton* ok = addPushButton(&dialog, u, 1, QStringLiteral("OK"), {71, 50, 50, 14}, true);

  // The icon keeps its shape: the largest square that fits its place, centred.
  QLabel* picture = addText(&dialog, u, 0, QString(), {8, 8, 20, 20}, Qt::AlignHCenter);
  // addText always adds top alignment, so the vertical centring has to be set afterwards.
  picture->setAlignment(Qt::AlignCenter);
  // Horizontal and vertical units differ in pixels, so 20 by 20 units is seldom a square; the
  // shorter side limits the icon.
  const int side = std::min(picture->width(), picture->height());
  // A null icon leaves the place empty and the rest of the box unchanged.
  if (!icon.isNull() && side > 0) {
    picture->setPixmap(QPixmap::fromImage(
        icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }

  addText(&dialog, u, 0, QStringLiteral("Quellix"), {52, 8, 128, 8});
  addText(&dialog, u, 0, QStringLiteral("PC Stand-alone Version 1.3"), {52, 20, 128, 9});
  QLabel* notice = addText(&dialog, u, 0, QString::fromLatin1(kNotice), {52, 33, 128, 8});
  notice->setToolTip(QString::fromLatin1(kLicence));

  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.exec();
}

}  // namespace quellix
