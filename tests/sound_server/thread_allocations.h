#pragma once
// Counts the heap allocations the calling thread makes between start and
// stop: the GNU C library's malloc, calloc, realloc, memalign,
// posix_memalign and aligned_alloc, which operator new also goes through.
// Other threads are not counted, so the allocations of the PulseAudio client
// library's own thread do not hide those of the thread that streams.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLIX_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLIX_SANITIZED_HEAP 1
#endif
#endif

namespace quellix::test {

// A sanitizer owns the allocator; then nothing is counted.
#if defined(__GLIBC__) && !defined(QUELLIX_SANITIZED_HEAP)
inline constexpr bool kCountsThreadAllocations = true;
#else
inline constexpr bool kCountsThreadAllocations = false;
#endif

void startCountingThreadAllocations();
// Stops counting and returns the calling thread's allocations since the start.
long stopCountingThreadAllocations();

}  // namespace quellix::test
