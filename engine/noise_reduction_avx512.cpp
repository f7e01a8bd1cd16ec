// The noise reduction's kernels in sixteen-float vectors, built for
// AVX-512F; run only where the processor has it (noise_reduction_kernels.cpp).
#include "engine/noise_reduction_kernels.h"

#if defined(QUELLIX_NOISE_KERNELS_X86)
#define QUELLIX_KERNEL_SET avx512
#define QUELLIX_KERNEL_NAME "avx512"
#define QUELLIX_KERNEL_LANES 16
#define QUELLIX_KERNEL_TARGET __attribute__((target("avx512f")))
#include "engine/noise_reduction_lanes.inc"
#endif
