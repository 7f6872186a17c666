// The interleaved backward walks of a double-array automaton over a chunk
// of positions (mutarm/backwalk.cpp): 8 walks a turn each at the plain
// level, 32 walks in two vectors of 16 lanes with AVX-512.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/kernel.h"

// A state: its children lie at base + the class of their byte, a child's
// check is that class, and fail is where a step that finds no child goes
// on. A free slot's check, and the root's, is nocheck; no check is ever
// lookat, the mark of a walk that looks at a state instead of probing.
struct arraystate {
  static constexpr uint32_t nocheck = 256, lookat = 257;
  uint32_t base, check, fail, rec;
};

// How many walks a call of arraywalks runs on k.
size_t arraywalkcount(simdkernel k);

// Runs arraywalkcount(k) walks over at[0, end), count walks of run
// positions each in [0, sink) and the last one taking the rest: walk j
// from the root at min(end, (j + 1) * run + lead) (the last one at end)
// down to j * run; for every q of its positions, w[q] = the record of the
// state reached after reading at[q]. lead: the longest key but one, so
// that a walk's records are whole from its first position on. Every step
// of the automaton needs a child or a failure link; the root's row holds
// every class, so none is needed there. w[sink] is scratch. k: a kernel
// pickkernel gave. classes: room for end bytes, the classes of at's bytes
// for the vector kernel (kept by the caller: a block taken anew for each
// chunk made the program slower).
void arraywalks(const arraystate* states, const unsigned char cls[256], const unsigned char* at,
                size_t run, size_t lead, size_t end, uint32_t* w, uint32_t sink, simdkernel k,
                unsigned char* classes);
