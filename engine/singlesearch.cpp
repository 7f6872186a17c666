/*
 * Prepares a pattern's finder and its Z-table, which depths reads to skip repeated comparisons.
 */
#include "engine/singlesearch.h"

void preppattern(singlepattern& s, const unsigned char* pat, size_t patlen) {
  s.pat = pat;
  s.patlen = patlen;
  prepfinder(s.finder, pat, patlen);
  s.zpat.assign(patlen, 0);
  s.zpat[0] = uint32_t(patlen);
  for (size_t i = 1, l = 0, r = 0; i < patlen; i++) {
    // Capped at r - i, since nothing past r has been compared yet.
    size_t k = i < r ? std::min<size_t>(s.zpat[i - l], r - i) : 0;
    while (i + k < patlen && pat[k] == pat[i + k]) k++;
    s.zpat[i] = uint32_t(k);
    if (i + k > r) {
      l = i;
      r = i + k;
    }
  }
}
