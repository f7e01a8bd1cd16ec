// The noise reduction's kernels in eight-float vectors, built with -mavx2;
// run only where the processor has AVX2 (noise_reduction_kernels.cpp).
#define QUELLIX_KERNEL_SET avx2
#define QUELLIX_KERNEL_NAME "avx2"
#define QUELLIX_KERNEL_LANES 8
#include "engine/noise_reduction_lanes.inc"
