#pragma once
// libsndfile, loaded with dlopen the first time a file needs it: most renders
// read and write WAVE with our own code, and loading libsndfile with its
// codec libraries (FLAC, Vorbis, Opus, MPEG) cost about 1.7 ms of every start
// of quellix-render. The types and constants still come from <sndfile.h>;
// each function is the library's own, taken by its name.

#include <sndfile.h>

#include <string>

namespace quellix {

struct SndfileLibrary {
  decltype(&::sf_open) open;
  decltype(&::sf_open_fd) open_fd;
  decltype(&::sf_close) close;
  decltype(&::sf_error) error;
  decltype(&::sf_strerror) strerror;
  decltype(&::sf_error_number) error_number;
  decltype(&::sf_format_check) format_check;
  decltype(&::sf_get_string) get_string;
  decltype(&::sf_set_string) set_string;
  decltype(&::sf_command) command;
  decltype(&::sf_seek) seek;
  decltype(&::sf_readf_short) readf_short;
  decltype(&::sf_readf_int) readf_int;
  decltype(&::sf_readf_float) readf_float;
  decltype(&::sf_readf_double) readf_double;
  decltype(&::sf_writef_short) writef_short;
  decltype(&::sf_writef_int) writef_int;
  decltype(&::sf_writef_float) writef_float;
  decltype(&::sf_writef_double) writef_double;
};

inline constexpr const char kSndfileLibraryName[] = "libsndfile.so.1";

// The library, loaded on the first call (from any thread; once per process).
// Null when it cannot be loaded; `why` (when given) then says why.
const SndfileLibrary* sndfileLibrary(std::string* why = nullptr);

}  // namespace quellix
