// The text-mode rules of the standard streams as plain buffer filters:
// reading drops every CR and ends at the first 0x1A, writing turns every
// LF into CR LF. Both work a vector at a time where the machine has one:
// a stream picks its kernel (pickkernel) when it opens.
#pragma once

#include <cstddef>

#include "simd/kernel.h"

// Cuts p[0..n) at its first 0x1A, setting ended when there is one, and
// drops every CR in place. Returns the bytes kept.
size_t textcompact(unsigned char* p, size_t n, bool& ended, simdkernel k);

// Copies src[0..n) to dst with every LF written as CR LF; dst must have
// room for 2n bytes. Returns the bytes written.
size_t textexpand(const unsigned char* src, size_t n, unsigned char* dst, simdkernel k);
