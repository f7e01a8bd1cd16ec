/*
 * Works out from file names, with one stat call, which kind of report is asked for and where each
 * output's report goes. Both public functions cut the path strings by hand and neither creates nor
 * opens a file.
 */
#include "report/report_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace quellix::report {

namespace {

std::string stemOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A dot at the front does not start an extension: ".wav" stays whole, while "a.b.wav" gives
  // "a.b".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool reportKindOf(const std::string& path, ReportKind* kind) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder, so "out.d/report" names no kind and *kind
  // stays untouched.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "html" || ext == "htm") *kind = ReportKind::Html;
  else if (ext == "json") *kind = ReportKind::Json;
  else if (ext == "png") *kind = ReportKind::Png;
  else return false;
  return true;
}

std::string reportPathFor(const std::string& report, const std::string& output, size_t inputs) {
  struct stat st {};
  const bool folder = (!report.empty() && report.back() == '/') ||
                      (::stat(report.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  // stat fails on an empty path, so report.back() runs only on a non-empty string.
  if (folder) return report + (report.back() == '/' ? "" : "/") + stemOf(output) + ".html";
  if (inputs <= 1) return report;
  const size_t dot = report.rfind('.');
  const std::string ext = dot == std::string::npos ? ".html" : report.substr(dot);
  const size_t slash = output.rfind('/');
  const std::string folderPart = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  // With several inputs, "r.json" and the output "out/a.wav" give "out/a.json".
  return folderPart + stemOf(output) + ext;
}

}  // namespace quellix::report
