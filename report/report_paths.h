#pragma once
// The names of report files: which kind of report a name asks for, and where
// each output's report goes. Plain string and file-system code without Qt, so
// that quellix-render checks its options without loading the report module.

#include <cstddef>
#include <string>

namespace quellix::report {

enum class ReportKind { Html, Json, Png };
// The kind a report file's name asks for; false when its extension names none.
bool reportKindOf(const std::string& path, ReportKind* kind);

// Where the report of the output `output` goes: `report` itself for one
// input; NAME.html inside `report` when it is a folder (or ends with '/');
// else beside each output, named as it with the extension of `report`.
std::string reportPathFor(const std::string& report, const std::string& output, size_t inputs);

}  // namespace quellix::report
