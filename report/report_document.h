#pragma once
// A restoration report: what was done to one file and what it changed, as a
// self-contained HTML page (pictures embedded as PNG, readable offline and
// printable), as JSON for an archive's catalogue, or as the picture alone.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings_record.h"
#include "report/report_paths.h"
#include "report/stream_analysis.h"

namespace quellix::report {

inline constexpr size_t kListedClicks = 100;  // click times listed; all are counted

struct HumLine {
  double frequency = 0.0;  // Hz
  double beforeDbfs = 0.0;
  double afterDbfs = 0.0;
};

struct ReportData {
  std::string input;
  std::string output;
  std::string sourceFormat;  // e.g. "WAVE, 16-bit PCM, 44100 Hz, 2 channels"
  std::string resultFormat;
  SettingsRecord settings;
  StreamFigures source;
  StreamFigures result;
  std::vector<HumLine> hum;
  uint64_t clickCount = 0;
  std::vector<double> clickSeconds;  // the first kListedClicks, in time order
};

// The hum lines for mains frequency `mains` (50 or 60 Hz): its harmonics up
// to 1 kHz and below the Nyquist frequency.
std::vector<HumLine> humLines(const StreamFigures& source, const StreamFigures& result, double mains);
// 50 or 60: the hum filter's frequency when one is on, else the one whose
// harmonics are stronger in the source.
double mainsFrequency(const SettingsRecord& settings, const StreamFigures& source);

// The settings as the panel's printed scales show them, one "Name: value" each.
std::vector<std::string> panelLines(const SettingsRecord& settings);

std::string reportHtml(const ReportData& data);
std::string reportJson(const ReportData& data);

// Writes the report of `kind` to `path` (through a temporary file beside
// it); an empty string when it worked, else why not.
std::string writeReport(const ReportData& data, ReportKind kind, const std::string& path);

}  // namespace quellix::report
