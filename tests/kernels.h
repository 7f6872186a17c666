// The vector kernels that this machine runs, for tests that run each.
#pragma once

#include <vector>

#include "simd/kernel.h"

inline std::vector<simdkernel> kernelshere() {
  std::vector<simdkernel> here;
  for (simdkernel k : {simdkernel::plain, simdkernel::ssse3, simdkernel::avx2, simdkernel::avx512})
    if (pickkernel(k) == k) here.push_back(k);
  return here;
}
