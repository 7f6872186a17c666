// Candidates come from a 16-byte-wide filter: a position can start a match
// only where the haystack holds the pattern's first byte there and its last
// byte patlen - 1 further on. Comparing both at once rejects nearly every
// position of ordinary data, including the repetitive kind (a pattern of
// a's ending in b over a run of a's finds no candidate at all). A candidate
// is then checked with memcmp. Some inputs make candidates frequent and
// their checks long (a pattern a...a with one other byte inside, over a run
// of a's); once the checks have cost more than the scanning, the rest of the
// buffer goes to memmem, whose two-way search is linear in every case.
#include "common/bytesearch.h"

#include <cstdint>
#include <cstring>

namespace {

typedef unsigned char bytes16 __attribute__((vector_size(16)));
typedef signed char mask16 __attribute__((vector_size(16)));  // lanes of 0 or -1

bytes16 load16(const unsigned char* p) {
  bytes16 v;
  memcpy(&v, p, sizeof v);
  return v;
}

bool anyset(mask16 v) {
  uint64_t half[2];
  memcpy(half, &v, sizeof half);
  return (half[0] | half[1]) != 0;
}

}  // namespace

const unsigned char* findbytes(const unsigned char* hay, size_t n, const unsigned char* pat,
                               size_t patlen) {
  if (patlen > n) return nullptr;
  if (patlen == 1) return static_cast<const unsigned char*>(memchr(hay, pat[0], n));
  const size_t last = patlen - 1;
  const size_t positions = n - last;  // starts that leave room for the pattern
  bytes16 first16, last16;
  for (int i = 0; i < 16; i++) {
    first16[i] = pat[0];
    last16[i] = pat[last];
  }
  auto filter = [&](size_t at) -> mask16 {
    return (load16(hay + at) == first16) & (load16(hay + at + last) == last16);
  };
  size_t checked = 0;  // bytes compared by memcmp so far
  size_t i = 0;
  while (i + 16 <= positions) {
    // Two vectors at a time while nothing is found, to halve the branches.
    while (i + 32 <= positions && !anyset(filter(i) | filter(i + 16))) i += 32;
    if (i + 16 > positions) break;
    mask16 hit = filter(i);
    if (anyset(hit)) {
      for (int k = 0; k < 16; k++) {
        if (!hit[k]) continue;
        if (memcmp(hay + i + size_t(k) + 1, pat + 1, last - 1) == 0) return hay + i + k;
        checked += patlen;
      }
      if (checked > 4 * i + 4096)
        return static_cast<const unsigned char*>(memmem(hay + i + 16, n - i - 16, pat, patlen));
    }
    i += 16;
  }
  for (; i < positions; i++)
    if (hay[i] == pat[0] && memcmp(hay + i + 1, pat + 1, last) == 0) return hay + i;
  return nullptr;
}

void addbyte(byteset& set, unsigned char c) {
  if (set.in[c]) return;
  set.in[c] = true;
  if (set.count < 8) memset(set.few[set.count], c, 16);
  set.count++;
}

size_t countin(const unsigned char* p, size_t n, const byteset& set) {
  size_t total = 0, i = 0;
  if (set.count <= 8) {
    bytes16 few[8];
    for (int k = 0; k < set.count; k++) few[k] = load16(set.few[k]);
    // Lanes count in bytes, so they are summed before 255 blocks pass.
    while (i + 16 <= n) {
      bytes16 lanes = {};
      for (size_t blocks = 0; blocks < 255 && i + 16 <= n; blocks++, i += 16) {
        bytes16 v = load16(p + i);
        mask16 hit = {};
        for (int k = 0; k < set.count; k++) hit |= (v == few[k]);
        lanes -= (bytes16)hit;
      }
      for (int j = 0; j < 16; j++) total += lanes[j];
    }
  }
  for (; i < n; i++) total += set.in[p[i]];
  return total;
}
