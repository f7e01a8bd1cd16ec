#include "tests/sound_server/thread_allocations.h"

#include <cerrno>
#include <cstddef>

namespace {

// In the executable, so static TLS: reading them never allocates.
thread_local bool tCounting = false;
thread_local long tAllocations = 0;

inline void noteAllocation() {
  if (tCounting) ++tAllocations;
}

}  // namespace

namespace quellix::test {

void startCountingThreadAllocations() {
  tAllocations = 0;
  tCounting = true;
}

long stopCountingThreadAllocations() {
  tCounting = false;
  return tAllocations;
}

}  // namespace quellix::test

#if defined(__GLIBC__) && !defined(QUELLIX_SANITIZED_HEAP)
// The C allocator's entry points, forwarded to the GNU C library's own, so
// that the process keeps one heap.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) __THROW {
  noteAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) __THROW {
  noteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) __THROW {
  noteAllocation();
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) __THROW {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) __THROW {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) __THROW {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  noteAllocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif
