#pragma once
// Loops over GCC vector types of 16 floats run one, two or four instructions
// wide with the same arithmetic lane by lane: a function compiled once for
// AVX-512, once for AVX2 and once for plain x86-64 (each with its steps
// inlined, QUELLIX_FLATTEN) gives the same bits in every version (the build
// never contracts a multiply and an add). widestVectors() says which the
// processor runs, from glibc's record of its features, which the loader made
// anyway (GCC's target_clones would have the loader run libgcc's own
// detection, about twenty cpuid instructions, at every start of every program
// that links the engine). The sanitized test builds take the plain version.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLIX_VECTOR_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLIX_VECTOR_SANITIZED
#endif
#endif
#define QUELLIX_FLATTEN __attribute__((flatten))
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
#define _Bool bool  // glibc's header is C, and clang's C++ has no _Bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define QUELLIX_CPU_FEATURES
#if !defined(QUELLIX_VECTOR_SANITIZED)
#define QUELLIX_VECTOR_VARIANTS
#endif
#endif

namespace quellix {

// Whether the processor and the system run AVX2 / AVX-512F code, from
// glibc's record (sanitized builds included: code in files of its own,
// chosen by these, runs there too).
inline bool processorRunsAvx2() {
#ifdef QUELLIX_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
}
inline bool processorRunsAvx512() {
#ifdef QUELLIX_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(AVX512F);
#else
  return false;
#endif
}

enum class VectorWidth { kPlain, kAvx2, kAvx512 };

// The widest version this processor runs.
inline VectorWidth widestVectors() {
#ifdef QUELLIX_VECTOR_VARIANTS
  if (processorRunsAvx512()) return VectorWidth::kAvx512;
  if (processorRunsAvx2()) return VectorWidth::kAvx2;
#endif
  return VectorWidth::kPlain;
}

// Of a function's plain, AVX2 and AVX-512 versions, the one for the widest
// vectors this processor runs.
template <class Fn>
Fn widestVersion(Fn plain, Fn avx2, Fn avx512) {
  switch (widestVectors()) {
    case VectorWidth::kAvx512: return avx512;
    case VectorWidth::kAvx2: return avx2;
    case VectorWidth::kPlain: break;
  }
  return plain;
}

}  // namespace quellix
