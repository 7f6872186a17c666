// Leftmost-first, built into the automaton. A state stands for a node of
// the trie, that is, for the threads of a search: the starts whose bytes so
// far spell a trie path, the deepest one the state's own node, the others
// found along its failure links. Three rules make the earliest start and
// then the lowest index win:
// - A node below the end of a key that comes earlier in the list than every
//   key through the node is never reached (it is left out of the states):
//   there the earlier key has already matched and can no longer lose.
// - A state whose own node ends a key fails to the dead state: once the
//   earliest live thread has matched, a later start can never win, so those
//   threads are dropped; only the threads that began at or before the match
//   go on, looking for a longer key with a lower index.
// - A state reports the first match along its failure links (its own, else
//   the one its failure state reports); the dead links above keep that the
//   earliest start still alive.
// The search remembers the last match state it passed and stops at the
// dead state: the remembered match is then decided.
//
// Built with every thread (no dead links), the same construction over the
// reversed keys, run backwards from a position's far side, reports at each
// position the longest key that begins there.
#include "mutarm/automaton.h"

#include <algorithm>

namespace {

const uint32_t deadstate = 0, rootstate = 1;

// States of the trie's live nodes, before they take their final form.
struct statelist {
  std::vector<uint32_t> first, count, fail, rec, depth;
  std::vector<unsigned char> label;
  size_t size() const { return label.size(); }
};

uint32_t childof(const statelist& s, uint32_t v, unsigned char c) {
  auto lo = s.label.begin() + s.first[v], hi = lo + s.count[v];
  auto at = std::lower_bound(lo, hi, c);
  return at != hi && *at == c ? uint32_t(at - s.label.begin()) : deadstate;
}

// Where state v goes on byte c, through failure links.
uint32_t follow(const statelist& s, uint32_t v, unsigned char c) {
  for (;;) {
    if (v == deadstate) return deadstate;
    uint32_t next = childof(s, v, c);
    if (next != deadstate) return next;
    if (v == rootstate) return rootstate;
    v = s.fail[v];
  }
}

statelist makestates(const sorttrie& t, bool leftmost) {
  statelist s;
  // At most a state per node, and the dead state.
  for (auto* v : {&s.first, &s.count, &s.fail, &s.rec, &s.depth}) v->reserve(t.size() + 1);
  s.label.reserve(t.size() + 1);
  auto add = [&](unsigned char c, uint32_t rec, uint32_t depth) {
    s.label.push_back(c);
    s.first.push_back(0);
    s.count.push_back(0);
    s.fail.push_back(deadstate);
    s.rec.push_back(rec);
    s.depth.push_back(depth);
  };
  add(0, 0, 0);  // dead
  add(0, 0, 0);  // root
  // Trie nodes in breadth-first order with their states; a state's
  // children are numbered when it is reached, so they follow breadth-first
  // too. best: the lowest index of a key that ends on the node's path.
  std::vector<uint32_t> stateof(t.size(), deadstate), best(t.size(), sorttrie::none);
  stateof[0] = rootstate;
  for (uint32_t v = 0; v < t.size(); v++) {
    uint32_t sv = stateof[v];
    if (sv == deadstate) continue;
    s.first[sv] = uint32_t(s.size());
    for (uint32_t c = t.first[v]; c < t.first[v + 1]; c++) {
      if (leftmost && t.minidx[c] >= best[v]) continue;
      bool ends = leftmost ? t.termidx[c] < best[v] : t.termidx[c] != sorttrie::none;
      best[c] = std::min(best[v], t.termidx[c]);
      stateof[c] = uint32_t(s.size());
      add(t.label[c], ends ? t.termidx[c] + 1 : 0, s.depth[sv] + 1);
      s.count[sv]++;
    }
  }
  // Failure links breadth-first: a state's link is shallower, hence done.
  s.fail[rootstate] = rootstate;
  for (uint32_t v = rootstate; v < s.size(); v++) {
    for (uint32_t x = s.first[v]; x < s.first[v] + s.count[v]; x++) {
      if (leftmost && s.rec[x] != 0) continue;  // a match: fails to dead
      s.fail[x] = v == rootstate ? rootstate : follow(s, s.fail[v], s.label[x]);
      if (s.rec[x] == 0) s.rec[x] = s.rec[s.fail[x]];
    }
  }
  return s;
}

// The row of state v over byte classes, from the rows of shallower states.
void fillrow(const statelist& s, const automaton& a, uint32_t v, const uint32_t* failrow,
             uint32_t* row) {
  if (v == deadstate) {
    std::fill(row, row + a.classes, deadstate);
    return;
  }
  for (uint32_t k = 0; k < a.classes; k++) row[k] = v == rootstate ? rootstate : failrow[k];
  for (uint32_t x = s.first[v]; x < s.first[v] + s.count[v]; x++) row[a.cls[s.label[x]]] = x;
}

void makedense(automaton& a, const statelist& s, bool narrow) {
  densefa& d = a.d;
  d.stride = a.classes + 1;
  // Final order: the dead state, the match states, the rest; so one
  // comparison tells a step that needs a look.
  std::vector<uint32_t> order, index(s.size());
  order.push_back(deadstate);
  for (uint32_t v = rootstate; v < s.size(); v++)
    if (s.rec[v] != 0) order.push_back(v);
  d.special = uint32_t(order.size()) * d.stride;
  for (uint32_t v = rootstate; v < s.size(); v++)
    if (s.rec[v] == 0) order.push_back(v);
  for (uint32_t k = 0; k < order.size(); k++) index[order[k]] = k;
  // Rows in breadth-first order first, where a failure state's row is
  // ready; then moved to their places.
  std::vector<uint32_t> rows(s.size() * a.classes);
  for (uint32_t v = 0; v < s.size(); v++)
    fillrow(s, a, v, &rows[size_t(s.fail[v]) * a.classes], &rows[size_t(v) * a.classes]);
  d.depth.assign(s.size(), 0);
  if (narrow) {
    d.narrow.resize(s.size() * a.classes);
    d.narrowrec.resize(s.size());
    for (uint32_t v = 0; v < s.size(); v++) {
      uint16_t* row = &d.narrow[size_t(index[v]) * a.classes];
      for (uint32_t k = 0; k < a.classes; k++)
        row[k] = uint16_t(index[rows[size_t(v) * a.classes + k]]);
      d.narrowrec[index[v]] = s.rec[v];
      d.depth[index[v]] = s.depth[v];
    }
    d.start = index[rootstate];
    return;
  }
  d.table.assign(s.size() * d.stride, 0);
  for (uint32_t v = 0; v < s.size(); v++) {
    uint32_t* row = &d.table[size_t(index[v]) * d.stride];
    for (uint32_t k = 0; k < a.classes; k++)
      row[k] = index[rows[size_t(v) * a.classes + k]] * d.stride;
    row[a.classes] = s.rec[v];
    d.depth[index[v]] = s.depth[v];
  }
  d.start = index[rootstate] * d.stride;
}

void makecompact(automaton& a, const statelist& s, size_t rowbudget) {
  compactfa& c = a.c;
  const uint32_t none = UINT32_MAX;
  const size_t rowbytes = size_t(a.classes) * sizeof(uint32_t);
  std::vector<uint32_t> row(s.size(), none);
  uint32_t rows = 0;
  uint32_t prefix = 0;  // states 0 .. prefix - 1 have rows
  for (; prefix < s.size() && (prefix < 2 || (rows + 1) * rowbytes <= rowbudget / 2); prefix++)
    row[prefix] = rows++;
  for (uint32_t v = prefix; v < s.size() && (rows + 1) * rowbytes <= rowbudget; v++)
    if (s.count[v] > 2) row[v] = rows++;
  // New numbers: the first states with rows keep theirs; below them,
  // blocks of siblings depth first. A block's parent has a row (and never
  // looks at its children) or was numbered before the block.
  std::vector<uint32_t> id(s.size());
  for (uint32_t v = 0; v < prefix; v++) id[v] = v;
  struct block {
    uint32_t first, count;
  };
  std::vector<block> pending;
  for (uint32_t v = prefix; v-- > 0;) {
    uint32_t from = std::max(s.first[v], prefix), to = s.first[v] + s.count[v];
    if (v != deadstate && from < to) pending.push_back({from, to - from});
  }
  uint32_t next = prefix;
  while (!pending.empty()) {
    block b = pending.back();
    pending.pop_back();
    for (uint32_t k = 0; k < b.count; k++) id[b.first + k] = next++;
    for (uint32_t k = b.count; k-- > 0;) {
      uint32_t x = b.first + k;
      if (s.count[x] > 0) pending.push_back({s.first[x], s.count[x]});
    }
  }
  c.nodes.resize(s.size());
  c.label.resize(s.size());
  c.depth.resize(s.size());
  for (uint32_t v = 0; v < s.size(); v++) {
    compactnode& n = c.nodes[id[v]];
    if (row[v] != none) {
      n = {row[v], id[s.fail[v]], s.rec[v], compactnode::rowcount, {0, 0}};
    } else {
      n = {s.count[v] > 0 ? id[s.first[v]] : 0,
           id[s.fail[v]],
           s.rec[v],
           uint16_t(s.count[v]),
           {0, 0}};
      for (uint32_t k = 0; k < 2 && k < s.count[v]; k++) n.lab[k] = s.label[s.first[v] + k];
    }
    c.label[id[v]] = s.label[v];
    c.depth[id[v]] = s.depth[v];
  }
  // Rows in breadth-first order, in the old numbers: a failure state is
  // shallower, so its row, where it has one, is done.
  unsigned char byteof[256];
  for (int b = 255; b >= 0; b--) byteof[a.cls[b]] = static_cast<unsigned char>(b);
  c.rows.assign(size_t(rows) * a.classes, 0);
  std::vector<uint32_t> failrow(a.classes);
  for (uint32_t v = 0; v < s.size(); v++) {
    if (row[v] == none) continue;
    uint32_t f = s.fail[v];
    for (uint32_t k = 0; k < a.classes; k++)
      failrow[k] =
          row[f] != none ? c.rows[size_t(row[f]) * a.classes + k] : follow(s, f, byteof[k]);
    fillrow(s, a, v, failrow.data(), &c.rows[size_t(row[v]) * a.classes]);
  }
  for (uint32_t& e : c.rows)
    e = id[e] | (e == deadstate || s.rec[e] != 0 ? compactfa::specialbit : 0);
}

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

// One step of the compact form from state v on byte b; special tells a dead
// or match target.
inline uint32_t compactstep(const automaton& a, uint32_t v, unsigned char b, bool& special) {
  const compactfa& c = a.c;
  for (;;) {
    const compactnode& n = c.nodes[v];
    if (n.count == compactnode::rowcount) {
      uint32_t e = c.rows[size_t(n.first) * a.classes + a.cls[b]];
      special = e & compactfa::specialbit;
      return e & ~compactfa::specialbit;
    }
    if (uint32_t next = childalong(c, n, b)) {
      special = c.nodes[next].rec != 0;
      return next;
    }
    v = n.fail;
  }
}

}  // namespace

void buildauto(automaton& a, const sorttrie& t, bool leftmost, size_t densebudget, size_t rowbudget,
               size_t widebudget) {
  a = automaton{};
  a.leftmost = leftmost;
  statelist s = makestates(t, leftmost);
  a.maxdepth = *std::max_element(s.depth.begin(), s.depth.end());
  bool used[256] = {};
  for (uint32_t v = rootstate + 1; v < s.size(); v++) used[s.label[v]] = true;
  a.classes = 1;
  for (int b = 0; b < 256; b++)
    if (used[b]) a.cls[b] = static_cast<unsigned char>(a.classes++);
  // 256 used bytes make 257 classes, one too many for a byte; the class of
  // the unused bytes is then never looked up, and byte 255 takes it.
  if (a.classes > 256) {
    a.cls[255] = 0;
    a.classes = 256;
  }
  size_t cells = s.size() * (size_t(a.classes) + 1);
  a.dense = cells * sizeof(uint32_t) <= densebudget && cells <= UINT32_MAX;
  if (a.dense)
    makedense(a, s, !leftmost && cells * sizeof(uint32_t) > widebudget && s.size() <= 65536);
  else
    makecompact(a, s, rowbudget);
}

scanstop leftscan(const automaton& a, const unsigned char* p, size_t from, size_t n) {
  scanstop r;
  size_t i = from;
  if (a.dense) {
    const uint32_t* table = a.d.table.data();
    const uint32_t special = a.d.special;
    uint32_t v = a.d.start;
    while (i < n) {
      v = table[v + a.cls[p[i++]]];
      if (v < special) {
        if (v == deadstate) break;
        r.matchend = i;
        r.rec = table[v + a.classes];
      }
    }
    r.dead = v == deadstate;
    if (!r.dead) r.depth = a.d.depth[v / a.d.stride];
  } else {
    uint32_t v = rootstate;
    bool special = false;
    while (i < n) {
      v = compactstep(a, v, p[i++], special);
      if (special) {
        if (v == deadstate) break;
        r.matchend = i;
        r.rec = a.c.nodes[v].rec;
      }
    }
    r.dead = v == deadstate;
    if (!r.dead) r.depth = a.c.depth[v];
  }
  r.stop = i;
  return r;
}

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
  const size_t runs = 8;
  // Positions per run; 0: one walk, where the runs would read more bytes
  // twice than they hold.
  const size_t run = keep / runs >= std::max<size_t>(16, a.maxdepth) ? keep / runs : 0;
  const uint32_t start = a.dense ? a.d.start : rootstate;
  const uint32_t* table = a.d.table.data();
  const compactnode* nodes = a.c.nodes.data();
  const uint16_t* narrow = a.d.narrow.data();
  const uint32_t* narrowrec = a.d.narrowrec.data();
  const bool isnarrow = !a.d.narrow.empty();
  auto next = [&](uint32_t v, unsigned char b) {
    bool special;
    if (isnarrow) return uint32_t(narrow[size_t(v) * a.classes + a.cls[b]]);
    return a.dense ? table[v + a.cls[b]] : compactstep(a, v, b, special);
  };
  auto record = [&](uint32_t v) {
    if (isnarrow) return narrowrec[v];
    return a.dense ? table[v + a.classes] : nodes[v].rec;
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
