#pragma once
// The panel's pictures and the program's icon, drawn by code. Each picture
// is known by its bitmap id; see artwork.cpp for the table.
//
// GUI thread only: the pictures are drawn on first use and kept.

#include <QImage>
#include <QList>
#include <QSize>

namespace quellix {

// The exact size of bitmap `id`; an invalid QSize for an unknown id.
QSize pictureSize(int id);

// Bitmap `id`, opaque (QImage::Format_RGB32) and exactly pictureSize(id);
// a null image for an unknown id.
QImage panelPicture(int id);

// Every bitmap id there is, in ascending order.
QList<int> pictureIds();

// The program's icon (resource 109), `size` pixels square, premultiplied
// ARGB with a transparent surround; a null image for a size below 1.
QImage programIcon(int size);

}  // namespace quellix
