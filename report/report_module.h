#pragma once
// The report module's entry point. The report draws its pictures with Qt;
// quellix-render links no Qt and loads the module (quellix-report.so, built
// from this folder) with dlopen only when --report is given, so a render
// without a report does not pay for loading Qt.
//
// The module is found by its one exported symbol, kReportModuleSymbol, a
// function returning this table. Only plain data crosses the boundary: the
// module has a C++ runtime of its own (the command links its runtime in),
// so no exception, std::string or other library object is passed either way;
// the records (SettingsRecord, WaveFormat, RepairLog) are the engine's plain
// structs, laid out alike on both sides because both are built from the
// same headers in one build, which kReportModuleAbi checks.

#include <cstdint>

namespace quellix {
struct RepairLog;
struct SettingsRecord;
struct WaveFormat;
}  // namespace quellix

namespace quellix::report {

// Changes whenever the table or a record passed through it changes.
inline constexpr uint32_t kReportModuleAbi = 1;
inline constexpr const char kReportModuleSymbol[] = "quellix_report_module";
inline constexpr const char kReportModuleFile[] = "quellix-report.so";

struct ReportSession;  // one file's report, inside the module

struct ReportModule {
  uint32_t abi;   // kReportModuleAbi of the module's build
  uint32_t size;  // sizeof(ReportModule) there

  // Once, on the main thread, before the first session: sets up the drawing
  // (Qt's application object on the offscreen platform). Null when it
  // worked, else why not.
  const char* (*start)(const char* programName);
  // At the end, on the main thread, after the last session is closed.
  void (*stop)();

  // Opens `sourcePath` (the file `input` names, or the copy of a stream) and
  // starts analysing it beside the render of `output`; `reportPath` is where
  // the report goes. Sets *session; null when it worked, else why not (then
  // *session is null).
  const char* (*open)(const char* input, const char* sourcePath, const char* output, const char* reportPath,
                      const SettingsRecord* settings, ReportSession** session);
  // The render's data bytes as it writes them.
  void (*written)(ReportSession* session, const WaveFormat* format, const uint8_t* bytes, int32_t count);
  // After each block of the render: the clicks repaired since the last call.
  void (*collect)(ReportSession* session, const RepairLog* log);
  // After a render that saved its file: writes the report. Null when it
  // worked, else why not (text owned by the session).
  const char* (*finish)(ReportSession* session);
  // Ends the session (waiting for its analysis threads) and frees it.
  void (*close)(ReportSession* session);
};

using ReportModuleEntry = const ReportModule* (*)();

}  // namespace quellix::report
