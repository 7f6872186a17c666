#include "engine/splitpoints.h"

uint64_t splitpoint(const unsigned char* window, size_t n, uint64_t start, uint64_t target,
                    uint64_t reach, const winnerscan& winners) {
  // The winners come by position: cur is the first candidate that none of
  // those seen so far crosses. A winner at cur or later cannot cross it,
  // nor can one before the window, which ends before target.
  uint64_t cur = target;
  const uint64_t last = target + reach;
  winners(window, n, [&](size_t pos, size_t len) {
    uint64_t q = start + pos;
    if (q >= cur) return false;
    if (q + len > cur) cur = q + len;
    return cur <= last;
  });
  return cur <= last ? cur : never;
}
