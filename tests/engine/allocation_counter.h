#pragma once
// Counts the program's heap allocations between start and stop: every global
// operator new and, with the GNU C library, every malloc, calloc, realloc,
// memalign, posix_memalign and aligned_alloc (so allocations made by C
// libraries such as FFTW are seen as well). Single-threaded use only.

namespace quellix::test {

void startCountingAllocations();
// Stops counting and returns the number of allocations since the start.
long stopCountingAllocations();

}  // namespace quellix::test
