#pragma once
// The About box: the program's icon, name, version and licence.
//
// Thread safety: GUI thread only.

#include <QImage>

class QWidget;

namespace quellix {

// Shows the About box modally, owned by `owner`, with `icon` scaled into the
// icon's place and the maker's notice (the licence in full as its tool tip).
// OK and the close box close it.
void runAboutDialog(QWidget* owner, const QImage& icon);

}  // namespace quellix
