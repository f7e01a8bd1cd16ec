// The noise reduction's kernels in sixteen-float vectors, built with
// -mavx512f; run only where the processor has AVX-512F
// (noise_reduction_kernels.cpp).
#define QUELLIX_KERNEL_SET avx512
#define QUELLIX_KERNEL_NAME "avx512"
#define QUELLIX_KERNEL_LANES 16
#include "engine/noise_reduction_lanes.inc"
