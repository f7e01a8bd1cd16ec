/*
 * Counts heap allocations by standing in for the allocator's own functions: every replacement
 * passes through noteAllocation before memory is requested. That function adds to one process-wide
 * counter while counting is on, if all threads are counted or the current one is marked. Starting
 * resets the counter before switching counting on, and stopping switches it off before reading the
 * total. Just one layer counts a C++ allocation: where malloc is replaced too, operator new leaves
 * the counting to it.
 */
#include "tests/engine/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gCounting{false};
std::atomic<bool> gAllThreads{true};
std::atomic<long> gAllocations{0};
// In the executable, so static TLS: reading it never allocates.
thread_local bool tCountedThread = false;

// Relaxed order is enough because the counter guards no other data, and the atomic add keeps
// simultaneous allocations from being lost.
inline void noteAllocation() {
  if (gCounting.load(std::memory_order_relaxed) &&
      (gAllThreads.load(std::memory_order_relaxed) || tCountedThread)) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

namespace quellix::test {

void startCountingAllocations(CountedThreads threads) {
  gAllocations.store(0);
  gAllThreads.store(threads == CountedThreads::All);
  tCountedThread = true;
  gCounting.store(true);
}

// Call it on the thread that started the counting: the mark it clears is thread-local, so the
// starting thread's mark would otherwise stay set.
long stopCountingAllocations() {
  gCounting.store(false);
  tCountedThread = false;
  return gAllocations.load();
}

}  // namespace quellix::test

#if defined(__GLIBC__) && !defined(QUELLIX_SANITIZED_HEAP)
// The C allocator's entry points, forwarded to the GNU C library's own
// implementation so that everything in the process shares one heap.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) __THROW {
  noteAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) __THROW {
  noteAllocation();
  return __libc_calloc(count, size);
}
// Each call counts once, whether the block grows, shrinks or stays in place.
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
  // An alignment such as 24 is refused, since 24 & 23 is 16 and not 0. Refused calls are not
  // counted and leave *out untouched.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  noteAllocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) __THROW { __libc_free(p); }
}
#define QUELLIX_COUNT_IN_NEW 0
#else
#define QUELLIX_COUNT_IN_NEW 1
#endif

namespace {

void* allocate(std::size_t size) {
  if (QUELLIX_COUNT_IN_NEW) noteAllocation();
  // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
  // null, which would be taken for a failure here.
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (QUELLIX_COUNT_IN_NEW) noteAllocation();
  const auto a = static_cast<std::size_t>(alignment);
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at alignment 16
  // become 35 / 16 * 16 = 32. A size of 0 stays 0, so one full alignment unit is requested
  // instead.
  const std::size_t rounded = (size + a - 1) / a * a;
  void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

// Every form of delete can end in free, because both allocation helpers take their blocks from the
// C allocator; the size and alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
