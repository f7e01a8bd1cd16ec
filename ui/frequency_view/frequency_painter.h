#pragma once
// Drawing a SpectrumPicture: the input's and the output's spectrum on a
// logarithmic frequency axis from 20 Hz to the Nyquist frequency and a dB
// scale, what was removed shaded between them, the notched hum harmonics
// marked, and below them a strip of the last seconds with a mark for each
// repaired click. A stateless paint function of the picture and a rectangle,
// in the painter's logical pixels, so it is as sharp at any scale factor.

#include <QPainter>
#include <QRectF>

#include "ui/frequency_view/frequency_model.h"

namespace quellix {

inline constexpr double kSpectrumTopDb = 0.0;
inline constexpr double kSpectrumBottomDb = -120.0;

struct SpectrumLayout {
  QRectF plot;   // the spectra
  QRectF strip;  // the click strip
};

// Where the parts of a picture of `size` go (the tests find them too).
SpectrumLayout spectrumLayout(const QRectF& area);
// The x of `frequency` and the y of `db` in the plot.
double spectrumX(const SpectrumLayout& layout, double frequency, int sampleRate);
double spectrumY(const SpectrumLayout& layout, double db);
// The x of a click heard `age` seconds ago in the strip.
double stripX(const SpectrumLayout& layout, double age);

void paintSpectrum(QPainter& painter, const QRectF& area, const SpectrumPicture& picture);

// The colours, for the tests that look at the picture.
inline constexpr QRgb kInputColour = 0xffd04a28;
inline constexpr QRgb kOutputColour = 0xff2a64d0;
inline constexpr QRgb kRemovedColour = 0x60d04a28;
inline constexpr QRgb kHumColour = 0xff1f9a3a;
inline constexpr QRgb kClickColour = 0xfff09000;
inline constexpr QRgb kNoiseColour = 0xffb0b0b0;

}  // namespace quellix
