// The keys are the winners only, so among those that begin at a position
// the longest is the one listed first (an earlier key that begins a later
// one would have left the later no chance): the lookups at a position go
// from its longest length down and stop at the first key found. The
// lookups of different positions do not depend on each other, so the
// processor has several in flight while the loop moves on.
//
// The scan's filter puts the first bytes in buckets by their high nibble,
// which makes it exact while they have at most 8 high nibbles; beyond, a
// few other bytes pass too and the lengths table turns them away.
#include "mutarm/shortkeys.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t keymask(size_t len) { return len >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * len)) - 1; }

size_t slotof(const shorttable& t, uint64_t key) {
  return size_t((key * 0x9E3779B97F4A7C15ull) >> t.shift);
}

}  // namespace

void buildshort(shortkeys& s, const patlist& pats, const std::vector<uint32_t>& which,
                simdkernel kernel) {
  s = shortkeys{};
  s.kernel = kernel;
  size_t count[shortkeys::longest] = {};
  for (uint32_t i : which) count[pats[i].size() - 1]++;
  // At most two thirds full, so a lookup ends within a probe or two, and a
  // list of tens of thousands of characters takes about a megabyte.
  for (size_t l = 0; l < shortkeys::longest; l++) {
    shorttable& t = s.bylen[l];
    size_t size = 4;
    t.shift = 62;
    while (2 * size < 3 * count[l]) size *= 2, t.shift--;
    t.slots.assign(size, shortslot{0, 0});
  }
  unsigned char highs[16] = {}, buckets = 0;
  auto keyof = [&](uint32_t i) {
    uint64_t key = 0;
    memcpy(&key, pats[i].data(), pats[i].size());
    return key;
  };
  // The slots a large table is written at lie all over it: each is asked
  // for a few keys ahead of its store.
  const size_t ahead = 8;
  for (size_t j = 0; j < which.size(); j++) {
    if (j + ahead < which.size()) {
      const uint32_t n = which[j + ahead];
      const shorttable& t = s.bylen[pats[n].size() - 1];
      __builtin_prefetch(&t.slots[slotof(t, keyof(n))], 1);
    }
    const uint32_t i = which[j];
    const unsigned char* b = reinterpret_cast<const unsigned char*>(pats[i].data());
    const size_t len = pats[i].size();
    const uint64_t key = keyof(i);
    s.lens[b[0]] |= static_cast<unsigned char>(1u << (len - 1));
    shorttable& t = s.bylen[len - 1];
    size_t k = slotof(t, key);
    while (t.slots[k].rec != 0) k = (k + 1) & (t.slots.size() - 1);
    t.slots[k] = {key, i + 1};
    highs[b[0] >> 4] = 1;
  }
  // A bucket per high nibble in use, the ninth and later sharing theirs.
  unsigned char bucketof[16] = {};
  for (int h = 0; h < 16; h++)
    if (highs[h]) bucketof[h] = static_cast<unsigned char>(buckets++ % 8);
  s.masks.width = 1;
  for (int c = 0; c < 256; c++) {
    if (s.lens[c] == 0) continue;
    const unsigned char bit = static_cast<unsigned char>(1u << bucketof[c >> 4]);
    s.masks.lo[0][c & 15] |= bit;
    s.masks.hi[0][c >> 4] |= bit;
  }
}

bool shortfill(const shortkeys& s, const unsigned char* p, size_t lo, size_t hi, size_t keep,
               size_t most, uint32_t* w, std::vector<uint32_t>& at) {
  // The candidates first, so that a dense stretch is given up before any
  // record is written.
  at.clear();
  unsigned char lanes[64];
  uint64_t set = 0;
  for (size_t b = 0; b < keep; b += 64) {
    b = nibblefind(s.masks, p + lo, keep, b, lanes, set, s.kernel);
    if (b >= keep) break;
    for (; set != 0; set &= set - 1) at.push_back(uint32_t(b + size_t(__builtin_ctzll(set))));
    if (at.size() > most) return false;
  }
  for (uint32_t k : at) {
    const size_t q = lo + k;
    const size_t room = std::min(hi - q, shortkeys::longest);
    unsigned lens = s.lens[p[q]] & ((1u << room) - 1);
    if (lens == 0) continue;
    uint64_t bytes = 0;
    if (room == shortkeys::longest)
      memcpy(&bytes, p + q, shortkeys::longest);
    else
      memcpy(&bytes, p + q, room);
    while (lens != 0) {
      const size_t len = size_t(32 - __builtin_clz(lens));
      lens &= ~(1u << (len - 1));
      const uint64_t key = bytes & keymask(len);
      const shorttable& t = s.bylen[len - 1];
      for (size_t j = slotof(t, key);; j = (j + 1) & (t.slots.size() - 1)) {
        const shortslot& e = t.slots[j];
        if (e.rec == 0) break;
        if (e.key == key) {
          w[k] = e.rec;
          lens = 0;
          break;
        }
      }
    }
  }
  return true;
}
