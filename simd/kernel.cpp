/*
 * Tries levels widest first and returns the first that passes.
 */
#include "simd/kernel.h"

simdkernel pickkernel(simdkernel most) {
#if defined(__x86_64__) || defined(__i386__)
  // Comparing with most relies on simdkernel's slowest-first order.
  if (most >= simdkernel::avx2 && __builtin_cpu_supports("avx2")) return simdkernel::avx2;
  if (most >= simdkernel::ssse3 && __builtin_cpu_supports("ssse3")) return simdkernel::ssse3;
#else
  (void)most;
#endif
  return simdkernel::plain;
}
