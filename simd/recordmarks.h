// A bit for each record of a chunk that holds a match, so that the search
// finds the next one with a bit scan instead of a test per position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/kernel.h"

// Bit i % 64 of marks[i / 64] = (r[i] != 0), for i < n; the last word's
// bits past n are 0. k: a kernel pickkernel gave.
void markrecords(const uint32_t* r, size_t n, uint64_t* marks, simdkernel k);
