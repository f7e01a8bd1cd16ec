/*
 * Binds FFTW's single-precision functions at run time. The loader opens the library and fills a
 * table of function pointers, kept in a function-local static, so concurrent first callers wait
 * for a single load. A missing library or symbol aborts the process.
 */
#include "engine/fftw_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace quellix {

namespace {

// Sets `*slot` to the library's function `name`; false when it has none.
template <typename Fn>
bool take(void* handle, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(::dlsym(handle, name));
  return *slot != nullptr;
}

[[noreturn]] void unusable(const char* why) {
  std::fprintf(stderr, "quellix: %s: %s\n", kFftwLibraryName, why);
  std::abort();
}

FftwLibrary load() {
  // RTLD_NOW resolves the library's own undefined functions here, so a failure surfaces now and
  // not in a later call.
  void* h = ::dlopen(kFftwLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* error = ::dlerror();
    unusable(error ? error : "it cannot be loaded");
  }
  FftwLibrary f{};
  // The chain stops at the first missing symbol and leaves later pointers null, but such a table
  // is never returned.
  const bool ok = take(h, "fftwf_plan_dft_r2c_1d", &f.plan_dft_r2c_1d) &&
                  take(h, "fftwf_plan_dft_c2r_1d", &f.plan_dft_c2r_1d) &&
                  take(h, "fftwf_execute_dft_r2c", &f.execute_dft_r2c) &&
                  take(h, "fftwf_execute_dft_c2r", &f.execute_dft_c2r) &&
                  take(h, "fftwf_destroy_plan", &f.destroy_plan) && take(h, "fftwf_alloc_real", &f.alloc_real) &&
                  take(h, "fftwf_free", &f.free) &&
                  take(h, "fftwf_import_wisdom_from_string", &f.import_wisdom_from_string) &&
                  take(h, "fftwf_forget_wisdom", &f.forget_wisdom);
  if (!ok) unusable("it lacks a function this program uses");
  return f;  // the library stays loaded for the process
}

}  // namespace

const FftwLibrary& fftwLibrary() {
  static const FftwLibrary loaded = load();
  return loaded;
}

}  // namespace quellix
