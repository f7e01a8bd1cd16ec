#pragma once
// QUELLIX_VECTOR_CLONES before a function makes the loader pick, once, a copy
// of it built for AVX-512, AVX2 or plain x86-64, whichever the processor has.
// Loops over GCC vector types of 16 floats then run one, two or four
// instructions wide with the same arithmetic lane by lane, so every copy
// gives the same bits (the build never contracts a multiply and an add).
//
// GCC inlines the steps into each clone only when told to (flatten); clang
// inlines them by itself and refuses flatten on a clone. The loader picks a
// clone before a sanitizer's runtime has started, which crashes, so the
// sanitized test builds take the plain loops.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLIX_VECTOR_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLIX_VECTOR_SANITIZED
#endif
#endif
#if defined(__x86_64__) && defined(__has_attribute) && !defined(QUELLIX_VECTOR_SANITIZED)
#if __has_attribute(target_clones) && defined(__clang__)
#define QUELLIX_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#elif __has_attribute(target_clones)
#define QUELLIX_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default"), flatten))
#endif
#endif
#ifndef QUELLIX_VECTOR_CLONES
#define QUELLIX_VECTOR_CLONES
#endif
