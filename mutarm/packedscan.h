// The search for a short list: a vector filter over the first bytes of the
// patterns (simd/nibblescan.h) skips the positions where none can
// begin, and the few positions left are confirmed by comparing bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mutarm/patlist.h"
#include "simd/nibblescan.h"

struct packedentry {
  uint64_t head;      // the first bytes, up to 8, as a little-endian load gives them
  uint64_t headmask;  // the bits of head that belong to the pattern
  uint32_t idx;       // the pattern's index in the list
  uint32_t len;
  uint32_t at;  // where its bytes are in packedscan::bytes
};

struct packedscan {
  nibblemasks masks;
  simdkernel kernel = simdkernel::plain;
  // Bucket b holds entries[bucketfirst[b] .. bucketfirst[b + 1] - 1], in
  // index order.
  std::vector<packedentry> entries;
  uint32_t bucketfirst[9] = {};
  std::string bytes;
};

// Builds the filter for the patterns pats[i], i in which (non-empty; at
// most a few dozen, or the filter lets most positions through), to run on
// kernel, one pickkernel gave.
void buildpacked(packedscan& s, const patlist& pats, const std::vector<uint32_t>& which,
                 simdkernel kernel);

// The filter's last window of 64 positions, kept from one search to the
// next: after a match the next search most often begins in the same
// window, and its candidates there are known. Positions are input offsets;
// a window is kept, and used again, only where its bytes all lie in the
// buffer, since its bits then hold for any buffer around them.
struct packedwindow {
  uint64_t at = UINT64_MAX;  // its first position; UINT64_MAX: none
  uint64_t set = 0;          // bit k: lanes[k] is not 0
  unsigned char lanes[64] = {};
};

struct packedhit {
  size_t pos;    // the match, or where the search gave up; n when neither
  uint32_t idx;  // the match's pattern
  bool gaveup;   // no match before pos, nothing known from pos on
};

// The first position at or after from where a pattern lies whole in
// p[0, n), and the lowest index among the patterns there; p holds the
// input from base, and win the window of the last search over the same
// input. Confirming a position costs credit and every position passed
// earns one; the search gives up when credit falls below -slack, so that
// dense candidates go elsewhere.
packedhit packedfind(const packedscan& s, const unsigned char* p, uint64_t base, size_t n,
                     size_t from, int64_t& credit, int64_t slack, packedwindow& win);
