#include "engine/noise_reduction_kernels.h"

#include "engine/vector_variants.h"

namespace quellix {

// Each set is built from noise_reduction_lanes.inc by its own source.
namespace generic {
extern const NoiseKernels kNoiseKernels;
}
#if defined(QUELLIX_NOISE_KERNELS_X86)
namespace avx2 {
extern const NoiseKernels kNoiseKernels;
}
namespace avx512 {
extern const NoiseKernels kNoiseKernels;
}
#endif

int runnableNoiseKernels(const NoiseKernels* sets[kMaxNoiseKernelSets]) {
  int count = 0;
  sets[count++] = &generic::kNoiseKernels;
#if defined(QUELLIX_NOISE_KERNELS_X86)
  if (processorRunsAvx2()) sets[count++] = &avx2::kNoiseKernels;
  if (processorRunsAvx512()) sets[count++] = &avx512::kNoiseKernels;
#endif
  return count;
}

namespace {

const NoiseKernels& widest() {
  const NoiseKernels* sets[kMaxNoiseKernelSets];
  return *sets[runnableNoiseKernels(sets) - 1];
}

// Chosen before main runs, so that no Process call waits on the choice.
const NoiseKernels& gChosen = widest();

}  // namespace

const NoiseKernels& noiseKernels() { return gChosen; }

}  // namespace quellix
