// The report module's table (report_module.h): ReportRecorder behind plain
// functions, every exception caught on this side of the boundary.

#include "report/report_module.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "report/report_builder.h"

namespace quellix::report {

struct ReportSession {
  std::unique_ptr<ReportRecorder> recorder;
  std::string why;  // what finish() last said
};

namespace {

std::string gProgramName;                // for Qt's messages
int gArgc = 1;                           // QGuiApplication keeps a reference to it
char* gArgv[2] = {nullptr, nullptr};
QGuiApplication* gApplication = nullptr;  // made by start(), deleted by stop(); reachable till exit
std::string gStartProblem;

// Qt's notes about its environment (no runtime folder, say) are not the
// user's business; its errors are.
void sayQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "%s: Qt: %s\n", gProgramName.c_str(), text.toStdString().c_str());
  }
}

// The pictures are drawn with Qt, whose fonts need an application object; no
// window is ever shown.
const char* start(const char* programName) {
  try {
    gProgramName = programName;
    gArgv[0] = gProgramName.data();
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(sayQtMessage);
    gApplication = new QGuiApplication(gArgc, gArgv);
    return nullptr;
  } catch (const std::exception& e) {
    gStartProblem = e.what();
    return gStartProblem.c_str();
  }
}

void stop() {
  delete gApplication;
  gApplication = nullptr;
}

const char* open(const char* input, const char* sourcePath, const char* output, const char* reportPath,
                 const SettingsRecord* settings, ReportSession** session) {
  *session = nullptr;
  static thread_local std::string why;
  try {
    auto s = std::make_unique<ReportSession>();
    s->recorder = std::make_unique<ReportRecorder>(input, sourcePath, output, reportPath, *settings);
    *session = s.release();
    return nullptr;
  } catch (const std::exception& e) {
    why = e.what();
    return why.c_str();
  }
}

// written() and collect() only copy and analyse; should memory run out, the
// report is given up at finish() rather than the render.
void written(ReportSession* s, const WaveFormat* format, const uint8_t* bytes, int32_t count) {
  if (!s->why.empty()) return;
  try {
    s->recorder->written(*format, bytes, count);
  } catch (const std::exception& e) {
    s->why = std::string("no report: ") + e.what();
  }
}

void collect(ReportSession* s, const RepairLog* log) {
  if (!s->why.empty()) return;
  try {
    s->recorder->collect(*log);
  } catch (const std::exception& e) {
    s->why = std::string("no report: ") + e.what();
  }
}

const char* finish(ReportSession* s) {
  if (s->why.empty()) {
    try {
      s->why = s->recorder->finish();
    } catch (const std::exception& e) {
      s->why = std::string("no report: ") + e.what();
    }
  }
  return s->why.empty() ? nullptr : s->why.c_str();
}

void close(ReportSession* s) { delete s; }

constexpr ReportModule kModule{kReportModuleAbi, sizeof(ReportModule), start, stop, open, written, collect, finish, close};

}  // namespace

}  // namespace quellix::report

extern "C" __attribute__((visibility("default"))) const quellix::report::ReportModule* quellix_report_module() {
  return &quellix::report::kModule;
}
