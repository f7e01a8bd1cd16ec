#pragma once
// The report's pictures, drawn with QPainter on a QImage from the figures
// alone (stateless paint functions of the data and a size): the
// spectrograms before and after on one time axis, the average spectra
// before and after on a logarithmic frequency axis, and the waveform with
// the repaired clicks marked.

#include <QByteArray>
#include <QImage>
#include <vector>

#include "report/stream_analysis.h"

namespace quellix::report {

inline constexpr int kPictureWidth = 960;

QImage drawSpectrograms(const StreamFigures& before, const StreamFigures& after);
QImage drawAverageSpectra(const StreamFigures& before, const StreamFigures& after,
                          const std::vector<double>& humHarmonics);
QImage drawWaveform(const StreamFigures& after, const std::vector<double>& clickSeconds);
// All three, one above the other: the picture of FILE.png.
QImage drawReportPicture(const StreamFigures& before, const StreamFigures& after,
                         const std::vector<double>& humHarmonics, const std::vector<double>& clickSeconds);

QByteArray pngBytes(const QImage& image);

// The three pictures as PNG, each drawn and encoded on a thread of its own
// (QPainter paints on a QImage in any thread), so the report waits for the
// slowest of them rather than for all three in turn.
struct ReportPngs {
  QByteArray spectrograms;
  QByteArray averageSpectra;
  QByteArray waveform;
};
ReportPngs drawReportPngs(const StreamFigures& before, const StreamFigures& after,
                          const std::vector<double>& humHarmonics, const std::vector<double>& clickSeconds);

// Sets up the fonts the pictures' text needs (fontconfig reads its
// configuration and caches, tens of milliseconds), so that a caller can do
// it on a thread beside the render instead of after it.
void loadPictureFonts();

}  // namespace quellix::report
