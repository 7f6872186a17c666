/*
 * Tests the processor from the widest level down and returns the first one that both the caller's
 * cap and the CPU allow; off x86 the answer is plain.
 */
#include "simd/kernel.h"

simdkernel pickkernel(simdkernel most) {
#if defined(__x86_64__) || defined(__i386__)
  if (most >= simdkernel::avx512 && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi"))
    return simdkernel::avx512;
  if (most >= simdkernel::avx2 && __builtin_cpu_supports("avx2")) return simdkernel::avx2;
  if (most >= simdkernel::ssse3 && __builtin_cpu_supports("ssse3")) return simdkernel::ssse3;
#else
  (void)most;
#endif
  return simdkernel::plain;
}
