#pragma once
// The painters of the panel's pictures, one per kind; artwork.cpp maps the
// bitmap ids onto them and keeps what they drew.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace quellix::art {

// background.cpp: the 438 x 330 panel with its printing.
QImage drawBackground();

// buttons.cpp: the module buttons and the small LED buttons, drawn over the
// panel pixels at `place`; a small button's LED is centred on column ledX.
QImage drawModuleButton(const QImage& panel, const QRect& place, const QString& label, bool lit);
QImage drawSmallButton(const QImage& panel, const QRect& place, const QString& label,
                       const QColor& ledHue, qreal ledX, bool lit);

// keys.cpp: the square transport keys and the oval Apply and Cancel keys.
QImage drawPlayKey(const QImage& panel, const QRect& place, bool lit);
QImage drawInOutKey(const QImage& panel, const QRect& place, bool in);
QImage drawOvalKey(const QImage& panel, const QRect& place, const QString& label, bool bright);

// sliders.cpp: a track of `height` rows with `steps` scale ticks and a
// coloured mark at `markRow`; a thumb with a window of `window` colour.
QImage drawTrack(int height, int steps, const QColor& mark, int markRow);
QImage drawThumb(const QColor& window);

// meter.cpp: the unlit segment strip of a level meter.
QImage drawMeterStrip(QSize size);

// icon.cpp: the program's icon, `size` pixels square, with transparency.
QImage drawIcon(int size);

}  // namespace quellix::art
