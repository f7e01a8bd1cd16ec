/*
 * Finds a shared library among candidate paths, loads it and hands back its table of functions.
 * loadReportModule tries the paths in the order given, and the table must match this build before
 * its start is called. A failure at any step returns null with the reason in *why.
 */
#include "cli/report_loader.h"

#include <dlfcn.h>
#include <unistd.h>

namespace quellix::cli {

std::vector<std::string> reportModulePaths(const std::string& programFolder) {
  // QUELLIX_REPORT_MODULE_DIR: the installed module's folder relative to the
  // installed program's (cli/CMakeLists.txt).
  return {programFolder + "/" + report::kReportModuleFile,
          programFolder + "/" QUELLIX_REPORT_MODULE_DIR "/" + report::kReportModuleFile};
}

const report::ReportModule* loadReportModule(const std::vector<std::string>& paths, const char* programName,
                                             std::string* why) {
  why->clear();
  std::string path;
  for (const std::string& p : paths) {
    // Existence alone decides: a file that is present but cannot be loaded ends in an error, and
    // the later paths are not tried.
    if (::access(p.c_str(), F_OK) == 0) {
      path = p;
      break;
    }
  }
  if (path.empty()) {
    *why = "the report module " + std::string(report::kReportModuleFile) + " is not installed (looked for";
    for (size_t i = 0; i < paths.size(); ++i) *why += (i ? " and " : " ") + paths[i];
    *why += ")";
    return nullptr;
  }
  // RTLD_NOW resolves the module's undefined symbols here, so a missing one fails the load and not
  // a call in mid-render.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    *why = "the report module cannot be loaded: " + std::string(error ? error : path);
    return nullptr;
  }
  const auto entry = reinterpret_cast<report::ReportModuleEntry>(::dlsym(handle, report::kReportModuleSymbol));
  const report::ReportModule* module = entry ? entry() : nullptr;
  // Compared before any function pointer of the table is used; the size also catches a struct that
  // grew while its abi number stayed the same.
  if (!module || module->abi != report::kReportModuleAbi || module->size != sizeof(report::ReportModule)) {
    ::dlclose(handle);
    *why = "the report module " + path + " is not this program's (another build or version)";
    return nullptr;
  }
  if (const char* problem = module->start(programName)) {
    *why = "the report module cannot start: " + std::string(problem);
    return nullptr;
  }
  return module;
}

}  // namespace quellix::cli
