// The backward walk of an automaton over reversed keys: the record of
// each position of a chunk, the longest key that begins there.
#include <algorithm>

#include "mutarm/automaton.h"

namespace {

// The child of a state without a row along byte b, or 0 (the dead state
// is nobody's child).
inline uint32_t childalong(const compactfa& c, const compactnode& n, unsigned char b) {
  if (n.count <= 2) {
    if (n.count >= 1 && n.lab[0] == b) return n.first;
    if (n.count == 2 && n.lab[1] == b) return n.first + 1;
    return 0;
  }
  const unsigned char* l = c.label.data() + n.first;
  for (uint32_t k = 0; k < n.count && l[k] <= b; k++)
    if (l[k] == b) return n.first + k;
  return 0;
}

const size_t backruns = 8;  // walks interleaved over a chunk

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

// One step of the compact form from state v on byte b.
inline uint32_t compactstep(const automaton& a, uint32_t v, unsigned char b) {
  const compactfa& c = a.c;
  for (;;) {
    if (v >= c.tailbase) {
      bool moved;
      v = tailmove(c, v, b, moved);
      if (moved) return v;
      continue;
    }
    const compactnode& n = c.nodes[v];
    if (n.count == compactnode::rowcount)
      return c.rows[size_t(n.first) * a.classes + a.cls[b]] & ~compactfa::specialbit;
    if (uint32_t next = childalong(c, n, b)) return next;
    v = n.fail;
  }
}

// The interleaved walks of the compact form, each from its state in from
// over its run of run positions; without tails, the loop never looks for
// them, so a list that has none pays nothing for them.
template <bool withtails>
void compactruns(const automaton& a, const unsigned char* p, size_t lo, size_t run,
                 const uint32_t* from, uint32_t* w) {
  const size_t runs = backruns;
  // A copy of its own, which the stores to w cannot alias.
  uint32_t at[runs];
  std::copy(from, from + runs, at);
  const compactnode* nodes = a.c.nodes.data();
  const compactfa& c = a.c;
  const uint32_t* rows = c.rows.data();
  // Walk k has read down to position q[k] (its run is done when q[k] is
  // the run's first position) and owes the record of q[k] when owed[k].
  // A move is chosen without a branch where it can be: the row entry is
  // read in any case (row 0, the dead state's, when there is no row).
  size_t q[runs];
  bool owed[runs] = {};
  uint32_t sink;
  for (size_t k = 0; k < runs; k++) q[k] = lo + (k + 1) * run;
  for (size_t busy = runs; busy > 0;) {
    busy = 0;
    for (size_t k = 0; k < runs; k++) {
      const size_t first = lo + k * run;
      if (withtails && at[k] >= c.tailbase) {
        if (owed[k]) w[q[k] - lo] = tailrecord(c, at[k]);
        owed[k] = false;
        if (q[k] == first) continue;
        busy++;
        bool moved;
        at[k] = tailmove(c, at[k], p[q[k] - 1], moved);
        q[k] -= moved;
        owed[k] = moved;
        continue;
      }
      const compactnode& n = nodes[at[k]];
      *(owed[k] ? &w[q[k] - lo] : &sink) = n.rec;
      owed[k] = false;
      if (q[k] == first) continue;
      busy++;
      const unsigned char b = p[q[k] - 1];
      // Masks of all ones or zeros, so that the compiler keeps to selects.
      const uint32_t hasrow = -uint32_t(n.count == compactnode::rowcount);
      const uint32_t viarow = rows[size_t(hasrow & n.first) * a.classes + a.cls[b]];
      uint32_t child;
      if (n.count > 2 && !hasrow) {
        child = childalong(c, n, b);
      } else {
        const uint32_t hit0 = uint32_t(n.count >= 1) & uint32_t(n.lab[0] == b);
        const uint32_t hit1 = uint32_t(n.count == 2) & uint32_t(n.lab[1] == b);
        child = -(hit0 | hit1) & (n.first + (hit0 ^ 1));
      }
      const uint32_t haschild = -uint32_t(child != 0);
      const uint32_t moved = (hasrow | haschild) & 1;
      const uint32_t v = (hasrow & viarow & ~compactfa::specialbit) |
                         (~hasrow & ((haschild & child) | (~haschild & n.fail)));
      q[k] -= moved;
      owed[k] = moved;
      at[k] = v;
      __builtin_prefetch(&nodes[v]);
    }
  }
}

}  // namespace

// Positions far enough apart are independent: a record needs only the
// bytes up to the longest key beyond its position. So the positions are
// cut into runs, each run walked backwards by its own state from where its
// first record needs it (the longest key past its end, reading bytes of
// the next run), and the walks are interleaved: a load for each run in
// flight instead of one chain of dependent loads.
//
// In the compact form most loads miss the cache, and a branch on a byte's
// outcome is hard to predict; so the walks go round in turns of one move
// each (a byte through a row or to a child, or a failure link), chosen
// with selects where it can be. The state a move reaches is prefetched and
// looked at only on the walk's next turn, when the other walks' moves have
// covered part of the wait; a byte's record is the reached state's, read
// on that turn too.
void backfill(const automaton& a, const unsigned char* p, size_t lo, size_t hi, size_t keep,
              uint32_t* w) {
  const size_t runs = backruns;
  // Positions per run; 0: one walk, where the runs would read more bytes
  // twice than they hold.
  const size_t run = keep / runs >= std::max<size_t>(16, a.maxdepth) ? keep / runs : 0;
  const uint32_t start = a.dense ? a.d.start : compactfa::root;
  const uint32_t* table = a.d.table.data();
  const compactnode* nodes = a.c.nodes.data();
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
    return v >= a.c.tailbase ? tailrecord(a.c, v) : nodes[v].rec;
  };
  // The last run also takes the positions the others leave, walking them
  // first and alone.
  uint32_t at[runs];
  for (size_t k = run == 0 ? runs - 1 : 0; k < runs; k++) {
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
  if (isnarrow) {
    const unsigned char* from = p + lo;
    const size_t classes = a.classes;
    for (size_t j = run; j-- > 0;) {
#pragma GCC unroll 8
      for (size_t k = 0; k < runs; k++) {
        at[k] = narrow[at[k] * classes + a.cls[from[k * run + j]]];
        w[k * run + j] = narrowrec[at[k]];
      }
    }
    return;
  }
  if (a.dense) {
    const unsigned char* from = p + lo;
    for (size_t j = run; j-- > 0;) {
#pragma GCC unroll 8
      for (size_t k = 0; k < runs; k++) {
        at[k] = table[at[k] + a.cls[from[k * run + j]]];
        w[k * run + j] = table[at[k] + a.classes];
      }
    }
    return;
  }
  if (a.c.tailbyte.empty())
    compactruns<false>(a, p, lo, run, at, w);
  else
    compactruns<true>(a, p, lo, run, at, w);
}
