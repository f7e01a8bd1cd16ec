/*
 * Turns the gathered figures of a render into an HTML page, a JSON document or a single picture,
 * and saves it. writeReport() builds the whole document in memory first, then writes it to a
 * temporary file that takes the target's place. HTML and JSON share the panel lines and the
 * settings bytes, so both describe the settings alike. The hum helpers run earlier, while the
 * report data is being put together: the mains frequency is chosen first and the harmonics are
 * then measured at its multiples.
 */
#include "report/report_document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/panel_controls.h"
#include "platform/safe_replace.h"
#include "report/report_pictures.h"

namespace quellix::report {

namespace {

constexpr double kHumTop = 1000.0;  // Hz: the highest harmonic reported

std::string fixed(double v, int decimals = 1) {
  // Levels this low stand for no signal at all and are printed as minus infinity.
  if (v <= -299.0) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string escapeHtml(const std::string& s) {
  std::string out;
  // Each character is looked at once, so the ampersands that the replacements bring in are not
  // escaped again.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string onOff(int32_t v) { return v ? "on" : "off"; }

// What the panel shows at a position: the printed figure standing there,
// else the scale's value (engine/panel_controls.h).
std::string shown(const PrintedScale& scale, int32_t position, int decimals) {
  // Clamped because a stored position may lie outside the scale, and the lookup should see only
  // positions from 0 to lastPosition.
  return fixed(shownValue(scale, std::clamp(position, 0, scale.lastPosition)), decimals);
}

std::string hexBytes(const SettingsRecord& s) {
  uint8_t bytes[kSettingsFileSize];
  encodeSettingsRecord(s, bytes);
  std::string hex;
  // Two hex digits and the terminating zero.
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// JSON has no infinity, so a level of no signal becomes null. Others are rounded to two decimals:
// -23.456 becomes -23.46.
QJsonValue number(double v) { return v <= -299.0 ? QJsonValue() : QJsonValue(std::round(v * 100.0) / 100.0); }

QJsonObject streamJson(const StreamFigures& f, const std::string& format) {
  QJsonObject o;
  o["format"] = QString::fromStdString(format);
  o["sample_rate"] = f.sampleRate;
  o["channels"] = f.channels;
  // JSON numbers are doubles here, exact for whole counts up to 2^53.
  o["frames"] = static_cast<double>(f.frames);
  // A sample rate of 0 gives a length of 0 instead of a division by zero.
  o["seconds"] = f.sampleRate ? static_cast<double>(f.frames) / f.sampleRate : 0.0;
  o["peak_dbfs"] = number(f.peakDbfs);
  o["rms_dbfs"] = number(f.rmsDbfs);
  o["loudness_lufs"] = number(f.loudnessLufs);
  o["noise_floor_dbfs"] = number(f.noiseFloorDbfs);
  return o;
}

std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

std::string streamRow(const char* name, const StreamFigures& f, const std::string& format) {
  return std::string("<tr><th>") + name + "</th><td>" + escapeHtml(format) + "</td><td>" +
         fixed(f.sampleRate ? static_cast<double>(f.frames) / f.sampleRate : 0.0, 2) + " s</td><td>" +
         fixed(f.peakDbfs) + "</td><td>" + fixed(f.rmsDbfs) + "</td><td>" + fixed(f.loudnessLufs) +
         "</td><td>" + fixed(f.noiseFloorDbfs) + "</td></tr>\n";
}

// The pictures get the same frequencies as the hum table, so the two agree.
std::vector<double> harmonicsOf(const ReportData& d) {
  std::vector<double> h;
  for (const HumLine& l : d.hum) h.push_back(l.frequency);
  return h;
}

}  // namespace

std::vector<HumLine> humLines(const StreamFigures& source, const StreamFigures& result, double mains) {
  std::vector<HumLine> lines;
  // Stops at kHumTop or below half the source's sample rate, whichever comes first. At 44100 Hz,
  // 50 Hz mains give 20 lines up to 1000 Hz and 60 Hz mains give 16 up to 960. At 1000 Hz, 50 Hz
  // mains end at 450, as 500 is not below the limit. The small tolerance keeps a harmonic that
  // lands on the top despite rounding.
  for (double f = mains; f <= kHumTop + 1e-9 && f < source.sampleRate / 2.0; f += mains) {
    lines.push_back({f, toneLevelDbfs(source, f), toneLevelDbfs(result, f)});
  }
  return lines;
}

double mainsFrequency(const SettingsRecord& s, const StreamFigures& source) {
  // A hum filter in use decides the matter, but only with the filter section on; if both are set,
  // 50 Hz wins.
  if (s.filtersOn && s.hum50On) return 50.0;
  if (s.filtersOn && s.hum60On) return 60.0;
  const auto strength = [&](double mains) {
    double sum = 0.0;
    // Decibels are turned into power before adding: two harmonics at -40 dB make 0.0002, about -37
    // dB, where adding the levels themselves would mean nothing.
    for (double f = mains; f <= kHumTop; f += mains) sum += std::pow(10.0, toneLevelDbfs(source, f) / 10.0);
    return sum;
  };
  // A tie, such as a source without hum, falls to 50 Hz.
  return strength(60.0) > strength(50.0) ? 60.0 : 50.0;
}

// Each scale line gives the value shown for the clamped position but prints the position as
// stored. If a scale ended at 20, a stored 25 would show the value at 20 beside "position 25".
std::vector<std::string> panelLines(const SettingsRecord& s) {
  return {
      "Noise Reduction: " + onOff(s.noiseReductionOn),
      "Threshold: " + shown(kThresholdScale, s.threshold, 1) + " (position " + std::to_string(s.threshold) + ")",
      "Attenuation: " + shown(kAttenuationScale, s.attenuation, 1) + " dB (position " + std::to_string(s.attenuation) + ")",
      "Pop: " + onOff(s.popOn),
      "Sensitivity: " + shown(kSensitivityScale, s.sensitivity, 0) + " % (position " +
          std::to_string(s.sensitivity) + ")",
      "Filters: " + onOff(s.filtersOn),
      "Rumble: " + onOff(s.rumbleOn),
      "50 Hz Hum: " + onOff(s.hum50On),
      "60 Hz Hum: " + onOff(s.hum60On),
      "Output left: " + shown(kOutputScale, s.outputLevelLeft, 1) + " dB (position " + std::to_string(s.outputLevelLeft) + ")",
      "Output right: " + shown(kOutputScale, s.outputLevelRight, 1) + " dB (position " + std::to_string(s.outputLevelRight) + ")",
  };
}

std::string reportJson(const ReportData& d) {
  QJsonObject root;
  root["input"] = QString::fromStdString(d.input);
  root["output"] = QString::fromStdString(d.output);
  QJsonObject settings;
  QJsonArray panel;
  for (const std::string& l : panelLines(d.settings)) panel.append(QString::fromStdString(l));
  settings["panel"] = panel;
  settings["settings_file_hex"] = QString::fromStdString(hexBytes(d.settings));
  root["settings"] = settings;
  root["source"] = streamJson(d.source, d.sourceFormat);
  root["result"] = streamJson(d.result, d.resultFormat);
  QJsonObject hum;
  for (const HumLine& l : d.hum) {
    QJsonObject h;
    h["before_dbfs"] = number(l.beforeDbfs);
    h["after_dbfs"] = number(l.afterDbfs);
    // Inserted only once filled, because the object is stored by value. Qt keeps keys sorted as
    // text, so 100 comes before 50 in the output; readers should go by key, not by order.
    hum[QString::number(l.frequency)] = h;
  }
  root["hum"] = hum;
  QJsonObject clicks;
  clicks["count"] = static_cast<double>(d.clickCount);
  QJsonArray times;
  // Rounded to a tenth of a millisecond: 1.23456 becomes 1.2346.
  for (double t : d.clickSeconds) times.append(std::round(t * 10000.0) / 10000.0);
  clicks["times_s"] = times;
  root["clicks"] = clicks;
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::string reportHtml(const ReportData& d) {
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
  h += "<title>Restoration report: " + escapeHtml(d.input) + "</title>\n";
  h += "<style>body{font-family:sans-serif;max-width:60em;margin:1em auto}"
       "table{border-collapse:collapse;margin:0.5em 0}td,th{border:1px solid #bbb;padding:2px 8px;"
       "text-align:right}th{text-align:left}img{max-width:100%;page-break-inside:avoid}"
       "code{word-break:break-all}</style>\n</head>\n<body>\n";
  // Paths are free text and must pass through escapeHtml() before they enter the page, as do the
  // format names and panel lines below.
  h += "<h1>Restoration report</h1>\n<p>Source: <code>" + escapeHtml(d.input) + "</code><br/>Result: <code>" +
       escapeHtml(d.output) + "</code></p>\n";
  h += "<h2>Settings</h2>\n<ul>\n";
  for (const std::string& l : panelLines(d.settings)) h += "<li>" + escapeHtml(l) + "</li>\n";
  h += "</ul>\n<p>As a settings file (48 bytes, hex): <code>" + hexBytes(d.settings) + "</code></p>\n";
  h += "<h2>Source and result</h2>\n<table>\n<tr><th></th><th>Format</th><th>Length</th><th>Peak dBFS</th>"
       "<th>RMS dBFS</th><th>Loudness LUFS</th><th>Noise floor dBFS</th></tr>\n";
  h += streamRow("Source", d.source, d.sourceFormat);
  h += streamRow("Result", d.result, d.resultFormat);
  h += "</table>\n<p>Loudness: integrated, EBU R 128 / ITU-R BS.1770. Noise floor: the RMS of the quietest "
       "tenth of the 50-ms blocks, digital silence left out.</p>\n";
  h += "<h2>Hum</h2>\n<table>\n<tr><th>Harmonic</th><th>Before dBFS</th><th>After dBFS</th></tr>\n";
  for (const HumLine& l : d.hum) {
    h += "<tr><th>" + fixed(l.frequency, 0) + " Hz</th><td>" + fixed(l.beforeDbfs) + "</td><td>" +
         fixed(l.afterDbfs) + "</td></tr>\n";
  }
  h += "</table>\n<h2>Clicks repaired</h2>\n<p>" + std::to_string(d.clickCount) + " repaired";
  if (!d.clickSeconds.empty()) {
    // The list of times may be shorter than the count. With 120 clicks and 50 times the text reads
    // "120 repaired; the first 50 at (s):"; when all are listed it says just "at (s):".
    h += d.clickCount > d.clickSeconds.size() ? "; the first " + std::to_string(d.clickSeconds.size()) + " at (s): "
                                              : " at (s): ";
    for (size_t i = 0; i < d.clickSeconds.size(); ++i) h += (i ? ", " : "") + fixed(d.clickSeconds[i], 3);
  }
  h += ".</p>\n<h2>Pictures</h2>\n";
  const std::vector<double> harmonics = harmonicsOf(d);
  // The pictures are embedded as base64 data, so the page is one file that can be moved without
  // losing them.
  const ReportPngs pngs = drawReportPngs(d.source, d.result, harmonics, d.clickSeconds);
  h += "<p><img alt=\"Spectrograms before and after\" src=\"data:image/png;base64," +
       base64(pngs.spectrograms) + "\"/></p>\n";
  h += "<p><img alt=\"Average spectra before and after\" src=\"data:image/png;base64," +
       base64(pngs.averageSpectra) + "\"/></p>\n";
  h += "<p><img alt=\"Waveform with repaired clicks\" src=\"data:image/png;base64," +
       base64(pngs.waveform) + "\"/></p>\n";
  h += "</body>\n</html>\n";
  return h;
}

// Returns an empty string on success, else the reason. Nothing here writes to the target itself
// before replaceWithTemp(), so a failure while drawing or writing leaves an earlier report as it
// was.
std::string writeReport(const ReportData& d, ReportKind kind, const std::string& path) {
  std::string bytes;
  if (kind == ReportKind::Html) {
    bytes = reportHtml(d);
  } else if (kind == ReportKind::Json) {
    bytes = reportJson(d);
  } else {
    // Reached for kinds other than Html and Json: the file is then the picture alone, without
    // settings or figures in text.
    const QByteArray png = pngBytes(drawReportPicture(d.source, d.result, harmonicsOf(d), d.clickSeconds));
    bytes.assign(png.constData(), static_cast<size_t>(png.size()));
  }
  const std::string target = resolveDestination(path);
  TempFile temp;
  if (const int e = createTempBeside(target, &temp)) return "cannot create a file beside " + target + ": " + writeErrorText(e);
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the next one continues at done.
    const ssize_t n = ::write(temp.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // Saved at once, since the close and the removal of the temporary file may change errno.
      const int e = errno;
      ::close(temp.fd);
      discardTemp(temp.path);
      return "writing " + target + " failed: " + writeErrorText(e);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the target is not replaced until
  // this has succeeded. The descriptor is not closed a second time after an error.
  if (::close(temp.fd) != 0) {
    const int e = errno;
    discardTemp(temp.path);
    return "writing " + target + " failed: " + writeErrorText(e);
  }
  if (const int e = replaceWithTemp(temp.path, target)) {
    discardTemp(temp.path);
    return "cannot replace " + target + ": " + writeErrorText(e);
  }
  return {};
}

}  // namespace quellix::report
