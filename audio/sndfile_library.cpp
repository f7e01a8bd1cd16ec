/*
 * Loads libsndfile at run time and hands out a table of its functions. The first call to
 * sndfileLibrary runs load, which opens the shared library and looks up each function by name;
 * later calls get the same stored result, success or failure. The table is given out only when
 * every lookup succeeded, so a caller with a non-null pointer need not test its members.
 */
#include "audio/sndfile_library.h"

#include <dlfcn.h>

namespace quellix {

namespace {

struct Loaded {
  SndfileLibrary library{};
  bool ok = false;
  std::string why;
};

// Sets `*slot` to the library's function `name`; false when it has none.
template <typename Fn>
bool take(void* handle, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(::dlsym(handle, name));
  return *slot != nullptr;
}

Loaded load() {
  Loaded l;
  void* h = ::dlopen(kSndfileLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    // dlerror may return null, which a std::string cannot be built from, so the library's name
    // stands in.
    const char* error = ::dlerror();
    l.why = error ? error : kSndfileLibraryName;
    return l;
  }
  SndfileLibrary& s = l.library;
  // The chain stops at the first missing name, and the slots after it stay null.
  l.ok = take(h, "sf_open", &s.open) && take(h, "sf_open_fd", &s.open_fd) && take(h, "sf_close", &s.close) &&
         take(h, "sf_error", &s.error) && take(h, "sf_strerror", &s.strerror) &&
         take(h, "sf_error_number", &s.error_number) && take(h, "sf_format_check", &s.format_check) &&
         take(h, "sf_get_string", &s.get_string) && take(h, "sf_set_string", &s.set_string) &&
         take(h, "sf_command", &s.command) && take(h, "sf_seek", &s.seek) &&
         take(h, "sf_readf_short", &s.readf_short) && take(h, "sf_readf_int", &s.readf_int) &&
         take(h, "sf_readf_float", &s.readf_float) && take(h, "sf_readf_double", &s.readf_double) &&
         take(h, "sf_writef_short", &s.writef_short) && take(h, "sf_writef_int", &s.writef_int) &&
         take(h, "sf_writef_float", &s.writef_float) && take(h, "sf_writef_double", &s.writef_double);
  if (!l.ok) l.why = std::string(kSndfileLibraryName) + " lacks a function this program uses";
  return l;  // the library stays loaded for the process
}

}  // namespace

const SndfileLibrary* sndfileLibrary(std::string* why) {
  // A local static is initialized once even when several threads arrive together.
  static const Loaded loaded = load();
  if (!loaded.ok && why) *why = loaded.why;
  return loaded.ok ? &loaded.library : nullptr;
}

}  // namespace quellix
