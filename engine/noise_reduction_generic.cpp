// The noise reduction's kernels in four-float vectors, for every processor
// (SSE2 on x86-64, the base of the instruction set).
#define QUELLIX_KERNEL_SET generic
#define QUELLIX_KERNEL_NAME "generic"
#define QUELLIX_KERNEL_LANES 4
#define QUELLIX_KERNEL_TARGET
#include "engine/noise_reduction_lanes.inc"
