#pragma once
// Counts the program's heap allocations between start and stop: every global
// operator new and, with the GNU C library, every malloc, calloc, realloc,
// memalign, posix_memalign and aligned_alloc (so allocations made by C
// libraries such as FFTW are seen as well): those of every thread, or of the
// calling thread only (so that a library's own threads, such as the
// PulseAudio client's, do not hide those of the thread under test).

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLIX_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUELLIX_SANITIZED_HEAP 1
#endif
#endif

namespace quellix::test {

// A sanitizer owns the C allocator, so under one only operator new is counted.
#if defined(__GLIBC__) && !defined(QUELLIX_SANITIZED_HEAP)
inline constexpr bool kCountsCAllocations = true;
#else
inline constexpr bool kCountsCAllocations = false;
#endif

enum class CountedThreads { All, Calling };

void startCountingAllocations(CountedThreads threads = CountedThreads::All);
// Stops counting and returns the number of allocations since the start.
long stopCountingAllocations();

}  // namespace quellix::test
