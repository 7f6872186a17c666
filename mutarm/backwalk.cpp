// The backward walk of an automaton over reversed keys: the record of
// each position of a chunk, the longest key that begins there.
#include <algorithm>

#include "mutarm/automaton.h"
#include "simd/arraywalk.h"

namespace {

const size_t backruns = 8;  // walks interleaved over a chunk, but for the array's own
const size_t mostruns = 32;

// One move from tail state v on byte b: to the next state of the tail, or
// along the failure link; moved tells which.
inline uint32_t tailmove(const compactfa& c, uint32_t v, unsigned char b, bool& moved) {
  const uint32_t g = v - c.tailbase, link = c.tailfail[g];
  moved = !(link & compactfa::taillastbit) && c.tailbyte[g + 1] == b;
  return moved ? v + 1 : link & compactfa::taillinkmask;
}

inline uint32_t tailrecord(const compactfa& c, uint32_t v) {
  const uint32_t g = v - c.tailbase;
  if (!(c.tailfail[g] & compactfa::tailrecbit)) return 0;
  return runof(c.tailrec, g).x;
}

// One move of the compact form from state v on byte b: to the child, or
// along the failure link; moved tells which. A failure link to the root
// takes the byte at once through the root's row, which holds every class.
inline uint32_t compactmove(const automaton& a, uint32_t v, unsigned char b, bool& moved) {
  const compactfa& c = a.c;
  if (v >= c.tailbase) return tailmove(c, v, b, moved);
  const arraystate& n = c.states[v];
  uint32_t t;
  if (n.base & compactfa::tailbit) {
    t = n.base & ~compactfa::tailbit;
    moved = c.tailbyte[t - c.tailbase] == b;
  } else {
    t = n.base + a.cls[b];
    moved = c.states[t].check == a.cls[b];
  }
  if (!moved && n.fail == compactfa::root) {
    moved = true;
    return compactfa::rootbase + a.cls[b];
  }
  return moved ? t : n.fail;
}

// One step of the compact form from state v on byte b.
inline uint32_t compactstep(const automaton& a, uint32_t v, unsigned char b) {
  for (bool moved = false; !moved;) v = compactmove(a, v, b, moved);
  return v;
}

inline uint32_t compactrecord(const compactfa& c, uint32_t v) {
  return v >= c.tailbase ? tailrecord(c, v) : c.states[v].rec;
}

// The interleaved walks of a compact form with tails, each from its state
// in from over its run of run positions, a move a turn.
void tailruns(const automaton& a, const unsigned char* p, size_t lo, size_t run,
              const uint32_t* from, uint32_t* w) {
  uint32_t at[backruns];
  std::copy(from, from + backruns, at);
  size_t q[backruns];
  for (size_t k = 0; k < backruns; k++) q[k] = lo + (k + 1) * run;
  for (size_t busy = backruns; busy > 0;) {
    busy = 0;
    for (size_t k = 0; k < backruns; k++) {
      if (q[k] == lo + k * run) continue;
      busy++;
      bool moved;
      at[k] = compactmove(a, at[k], p[q[k] - 1], moved);
      if (moved) w[--q[k] - lo] = compactrecord(a.c, at[k]);
    }
  }
}

}  // namespace

// Positions far enough apart are independent: a record needs only the
// bytes up to the longest key beyond its position. So the positions are
// cut into runs, each run walked backwards by its own state from where its
// first record needs it (the longest key past its end, reading bytes of
// the next run), and the walks are interleaved: a load for each run in
// flight instead of one chain of dependent loads. The compact form without
// tails has walks of its own (simd/arraywalk), as many as its kernel runs.
void backfill(const automaton& a, const unsigned char* p, size_t lo, size_t hi, size_t keep,
              uint32_t* w) {
  const bool array = !a.dense && a.c.tailbyte.empty();
  const size_t runs = array ? arraywalkcount(a.kernel) : backruns;
  // Positions per run; 0: one walk, where the runs would read more bytes
  // twice than they hold.
  const size_t run = keep / runs >= std::max<size_t>(16, a.maxdepth) ? keep / runs : 0;
  const uint32_t start = a.dense ? a.d.start : compactfa::root;
  const uint32_t* table = a.d.table.data();
  const uint16_t* narrow = a.d.narrow.data();
  const uint32_t* narrowrec = a.d.narrowrec.data();
  const bool isnarrow = !a.d.narrow.empty();
  auto next = [&](uint32_t v, unsigned char b) {
    if (isnarrow) return uint32_t(narrow[size_t(v) * a.classes + a.cls[b]]);
    return a.dense ? table[v + a.cls[b]] : compactstep(a, v, b);
  };
  auto record = [&](uint32_t v) {
    if (isnarrow) return narrowrec[v];
    if (a.dense) return table[v + a.classes];
    return compactrecord(a.c, v);
  };
  // The last run also takes the positions the others leave, walking them
  // first and alone. Where a step is one load (a dense table) the other
  // runs' lead-ins go side by side too, below: alone, each is a chain of
  // dependent loads as long as the longest key, which with a key of 1,000
  // bytes took a third of the walk's time.
  const bool sidebyside = a.dense && run != 0;
  uint32_t at[mostruns];
  for (size_t k = run == 0 || sidebyside ? runs - 1 : 0; k < runs; k++) {
    size_t end = k + 1 < runs ? lo + (k + 1) * run : lo + keep;
    size_t q = k + 1 < runs ? std::min(hi, end + a.maxdepth - 1) : hi;
    uint32_t v = start;
    for (; q > end; q--) v = next(v, p[q - 1]);
    if (k + 1 == runs) {
      for (; q > lo + runs * run; q--) {
        v = next(v, p[q - 1]);
        w[q - 1 - lo] = record(v);
      }
    }
    at[k] = v;
  }
  if (run == 0) return;
  // Run k's lead-in: the maxdepth - 1 bytes from lo + (k + 1) * run on.
  const size_t lead = std::max<size_t>(a.maxdepth, 1) - 1;
  if (isnarrow) {
    const unsigned char* from = p + lo;
    const size_t classes = a.classes;
    std::fill(at, at + backruns - 1, start);
    for (size_t j = lead; j-- > 0;) {
#pragma GCC unroll 8
      for (size_t k = 0; k + 1 < backruns; k++)
        at[k] = narrow[at[k] * classes + a.cls[from[(k + 1) * run + j]]];
    }
    for (size_t j = run; j-- > 0;) {
#pragma GCC unroll 8
      for (size_t k = 0; k < backruns; k++) {
        at[k] = narrow[at[k] * classes + a.cls[from[k * run + j]]];
        w[k * run + j] = narrowrec[at[k]];
      }
    }
    return;
  }
  if (a.dense) {
    const unsigned char* from = p + lo;
    std::fill(at, at + backruns - 1, start);
    for (size_t j = lead; j-- > 0;) {
#pragma GCC unroll 8
      for (size_t k = 0; k + 1 < backruns; k++)
        at[k] = table[at[k] + a.cls[from[(k + 1) * run + j]]];
    }
    for (size_t j = run; j-- > 0;) {
#pragma GCC unroll 8
      for (size_t k = 0; k < backruns; k++) {
        at[k] = table[at[k] + a.cls[from[k * run + j]]];
        w[k * run + j] = table[at[k] + a.classes];
      }
    }
    return;
  }
  if (array)
    arraywalks(a.c.states.data(), a.cls, p + lo, run, at, w, uint32_t(keep), a.kernel);
  else
    tailruns(a, p, lo, run, at, w);
}
