// The noise reduction's kernels in eight-float vectors, built for AVX2; run
// only where the processor has it (noise_reduction_kernels.cpp).
#include "engine/noise_reduction_kernels.h"

#if defined(QUELLIX_NOISE_KERNELS_X86)
#define QUELLIX_KERNEL_SET avx2
#define QUELLIX_KERNEL_NAME "avx2"
#define QUELLIX_KERNEL_LANES 8
#define QUELLIX_KERNEL_TARGET __attribute__((target("avx2")))
#include "engine/noise_reduction_lanes.inc"
#endif
