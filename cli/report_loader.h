#pragma once
// The report module (report/report_module.h) loaded when --report is given:
// found beside this program (the build tree) or in the installed private
// library folder relative to it, and one file's report session over it.

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_module.h"

namespace quellix::cli {

// The places the module is looked for, in order, for a program in `programFolder`.
std::vector<std::string> reportModulePaths(const std::string& programFolder);

// Loads the module from the first of `paths` that exists and starts it
// (report_module.h: start). Null with an empty `*why` on success; else null
// and why not, naming the paths. The module stays loaded for the process.
const report::ReportModule* loadReportModule(const std::vector<std::string>& paths, const char* programName,
                                             std::string* why);

// One file's report, closed when it goes.
class ReportSessionHandle {
 public:
  ReportSessionHandle(const report::ReportModule& module, report::ReportSession* session)
      : module_(module), session_(session) {}
  ~ReportSessionHandle() { module_.close(session_); }
  ReportSessionHandle(const ReportSessionHandle&) = delete;
  ReportSessionHandle& operator=(const ReportSessionHandle&) = delete;

  void written(const WaveFormat& format, const uint8_t* bytes, int32_t count) {
    module_.written(session_, &format, bytes, count);
  }
  void collect(const RepairLog& log) { module_.collect(session_, &log); }
  // Writes the report: an empty string when it worked, else why not.
  std::string finish() {
    const char* why = module_.finish(session_);
    return why ? why : "";
  }

 private:
  const report::ReportModule& module_;
  report::ReportSession* session_;
};

}  // namespace quellix::cli
