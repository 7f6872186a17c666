// A state stands for a node of the trie over the reversed keys, that is,
// for the threads of a backward walk: the ends whose bytes so far spell a
// trie path, the deepest one the state's own node, the others found along
// its failure links. A state reports the longest key along its failure
// links (its own, else the one its failure state reports), so run
// backwards from a position's far side the automaton reports at each
// position the longest key that begins there.
#include "mutarm/automaton.h"

#include <algorithm>
#include <new>
#include <string_view>

namespace {

const uint32_t deadstate = 0, rootstate = 1;
const uint32_t recbit = compactfa::tailrecbit, lastbit = compactfa::taillastbit;
const uint32_t idmask = compactfa::taillinkmask;

// States of the trie's nodes, before they take their final form: the dead
// state, then node v as state v + 1 (breadth first, as the trie has them),
// then the states of the tails, each tail's together, which keep their
// numbers in the final form.
struct statelist {
  std::vector<uint32_t> first, count, fail, rec;
  std::vector<unsigned char> label;
  // Tails: hangs[v] tells whether node state v has one, tailat its first
  // state, by tail, and one past the last. Tail state g (number size() + g)
  // is entered by byte tailbyte[g]; tailfail holds its failure link with
  // recbit when it reports a record (in tailrec, by tail) and lastbit on a key's
  // last byte.
  std::vector<unsigned char> hangs;
  std::vector<uint32_t> tailat;
  std::vector<unsigned char> tailbyte;
  std::vector<uint32_t> tailfail;
  std::vector<std::vector<tailrun>> tailrec;
  size_t size() const { return label.size(); }
  bool istail(uint32_t v) const { return v >= size(); }
};

// The first tail state below node state v (one that hangs[v]).
uint32_t tailbelow(const statelist& s, uint32_t v) {
  return uint32_t(s.size()) + s.tailat[s.first[v]];
}

uint32_t childof(const statelist& s, uint32_t v, unsigned char c) {
  if (s.istail(v)) {
    const size_t g = v - s.size();
    return !(s.tailfail[g] & lastbit) && s.tailbyte[g + 1] == c ? v + 1 : deadstate;
  }
  if (s.hangs[v]) {
    const uint32_t x = tailbelow(s, v);
    return s.tailbyte[x - s.size()] == c ? x : deadstate;
  }
  auto lo = s.label.begin() + s.first[v], hi = lo + s.count[v];
  auto at = std::lower_bound(lo, hi, c);
  return at != hi && *at == c ? uint32_t(at - s.label.begin()) : deadstate;
}

uint32_t failof(const statelist& s, uint32_t v) {
  return s.istail(v) ? s.tailfail[v - s.size()] & idmask : s.fail[v];
}

uint32_t recof(const statelist& s, uint32_t v) {
  if (!s.istail(v)) return s.rec[v];
  const uint32_t g = uint32_t(v - s.size());
  if (!(s.tailfail[g] & recbit)) return 0;
  const size_t k = std::upper_bound(s.tailat.begin(), s.tailat.end(), g) - s.tailat.begin() - 1;
  return runof(s.tailrec[k], g).x;
}

// The states in the trie's numbering, which is theirs less one (the dead
// state is none of the trie's), for linkstates; t gives the tails' keys.
struct stateform {
  statelist& s;
  const sorttrie& t;
  uint32_t child(uint32_t v, unsigned char c) const {
    const uint32_t x = childof(s, v + 1, c);
    return x == deadstate ? sorttrie::none : x - 1;
  }
  uint32_t linkof(uint32_t v) const { return failof(s, v + 1) - 1; }
  unsigned char tailbyte(uint32_t, uint32_t g) const { return s.tailbyte[g]; }
  void setnode(uint32_t x, uint32_t f) {
    s.fail[x + 1] = f + 1;
    if (s.rec[x + 1] == 0) s.rec[x + 1] = recof(s, f + 1);
  }
  // A tail state that ends a key (its own, or one that begins it) reports
  // it; the others report what their failure state reports. The records
  // come in runs: where a pattern holds another one, a stretch of its tail
  // reports it.
  void settail(uint32_t k, uint32_t g, uint32_t f) {
    const trietail& tail = t.tails[k];
    const bool last = g + 1 == s.tailat[k + 1];
    uint32_t r = last ? tail.idx + 1 : 0;
    if (!last && tail.nends > 0) {
      const uint32_t depth = tail.from + (g - s.tailat[k]) + 1;
      auto lo = t.tailends.begin() + tail.ends, hi = lo + tail.nends;
      auto at =
          std::lower_bound(lo, hi, depth, [](const tailend& e, uint32_t d) { return e.depth < d; });
      if (at != hi && at->depth == depth) r = at->idx + 1;
    }
    if (!last && r == 0) r = recof(s, f + 1);
    s.tailfail[g] = (f + 1) | (last ? lastbit : 0) | (r != 0 ? recbit : 0);
    std::vector<tailrun>& runs = s.tailrec[k];
    const bool goeson =
        g > s.tailat[k] && (s.tailfail[g - 1] & recbit) && runof(runs, g - 1).x == r;
    if (r != 0 && !goeson) runs.push_back({g, r});
  }
};

statelist makestates(const sorttrie& t, const patlist& keys, setupcrew* crew) {
  statelist s;
  const size_t n = t.size() + 1;
  s.first.resize(n);
  s.count.resize(n);
  s.fail.assign(n, deadstate);
  s.rec.resize(n);
  s.label.resize(n);
  s.hangs.resize(n);
  for (uint32_t v = 0; v < t.size(); v++) {
    s.first[v + 1] = t.first[v] + 1;
    s.count[v + 1] = t.first[v + 1] - t.first[v];
    s.label[v + 1] = t.label[v];
    s.rec[v + 1] = t.termidx[v] != sorttrie::none ? t.termidx[v] + 1 : 0;
  }
  s.label[rootstate] = 0;
  // A node with a tail has no children: its first names its tail.
  size_t tailbytes = 0;
  for (const trietail& tail : t.tails) tailbytes += keys[tail.key].size() - tail.from;
  // Numbers that would reach the link's flags: a list far past what
  // memory holds in any case, which fails as an allocation would.
  if (n + tailbytes > idmask) {
    if (std::new_handler h = std::get_new_handler()) h();
    throw std::bad_alloc();
  }
  s.tailbyte.reserve(tailbytes);
  for (uint32_t k = 0; k < t.tails.size(); k++) {
    const trietail& tail = t.tails[k];
    s.hangs[tail.node + 1] = 1;
    s.first[tail.node + 1] = k;
    s.tailat.push_back(uint32_t(s.tailbyte.size()));
    std::string_view key = keys[tail.key];
    s.tailbyte.insert(s.tailbyte.end(), key.begin() + tail.from, key.end());
  }
  s.tailat.push_back(uint32_t(s.tailbyte.size()));
  s.tailfail.resize(s.tailbyte.size());
  s.tailrec.resize(t.tails.size());
  s.fail[rootstate] = rootstate;
  stateform form{s, t};
  linkstates(t, s.tailat, form, crew);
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
  if (s.hangs[v]) {
    const uint32_t x = tailbelow(s, v);
    row[a.cls[s.tailbyte[x - s.size()]]] = x;
    return;
  }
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
  if (narrow) {
    d.narrow.resize(s.size() * a.classes);
    d.narrowrec.resize(s.size());
    for (uint32_t v = 0; v < s.size(); v++) {
      uint16_t* row = &d.narrow[size_t(index[v]) * a.classes];
      for (uint32_t k = 0; k < a.classes; k++)
        row[k] = uint16_t(index[rows[size_t(v) * a.classes + k]]);
      d.narrowrec[index[v]] = s.rec[v];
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
  }
  d.start = index[rootstate] * d.stride;
}

// The free slots and the bases in use of a double array while it is
// filled, first fit, as bits: for a first child of class c, the slots f
// where f is free and f - c is no base yet are the bits of two words, 64
// slots a test. A word where states found no room many times is given up
// as a start (its free slots stay free for later children), so that the
// crowded front is not searched again for every state. The arrays reach a
// row of classes past the last slot taken.
struct slotfinder {
  std::vector<arraystate>& states;
  uint32_t classes;
  std::vector<uint64_t> freeslots{};   // bit f: slot f is free
  std::vector<uint64_t> usedbases{};   // bit b: b is some state's base
  std::vector<unsigned char> tries{};  // by word: states that found no room there
  uint32_t last = 0;                   // the last slot taken
  size_t head = 0;                     // no word below it is worth a try

  void grow(size_t n) {
    if (n <= states.size()) return;
    n = std::max(n, states.size() + 4096);
    n = (n + 63) / 64 * 64;
    states.resize(n, {0, arraystate::nocheck, 0, 0});
    freeslots.resize(n / 64, ~uint64_t(0));
    usedbases.resize(n / 64, 0);
    tries.resize(n / 64, 0);
  }
  bool isfree(size_t f) const { return freeslots[f / 64] >> (f % 64) & 1; }
  void take(uint32_t i) {
    grow(size_t(i) + classes + 2);
    freeslots[i / 64] &= ~(uint64_t(1) << (i % 64));
    last = std::max(last, i);
  }
  // Bits b .. b + 63 of the bases in use (b may be below 0: none there).
  uint64_t basesfrom(int64_t b) const {
    if (b <= -64) return 0;
    if (b < 0) return usedbases[0] << -b;
    const size_t k = size_t(b) / 64, r = size_t(b) % 64;
    const uint64_t lo = usedbases[k] >> r;
    return r == 0 || k + 1 >= usedbases.size() ? lo : lo | usedbases[k + 1] << (64 - r);
  }
  // A base above 0 for children of these classes (increasing), free slots
  // all.
  uint32_t place(const std::vector<uint32_t>& kids) {
    while (freeslots[head] == 0 || tries[head] >= 16) head++;
    for (size_t w = std::max(head, size_t(kids[0] + 1) / 64);; w++) {
      grow(64 * (w + 1) + classes);
      if (tries[w] >= 16) continue;
      uint64_t cand = freeslots[w] & ~basesfrom(int64_t(64 * w) - kids[0]);
      if (64 * w <= kids[0]) cand &= ~uint64_t(0) << (kids[0] + 1 - 64 * w);
      for (; cand != 0; cand &= cand - 1) {
        const uint32_t b = uint32_t(64 * w + size_t(__builtin_ctzll(cand))) - kids[0];
        bool fits = true;
        for (size_t k = 1; fits && k < kids.size(); k++) fits = isfree(b + kids[k]);
        if (!fits) continue;
        usedbases[b / 64] |= uint64_t(1) << (b % 64);
        for (uint32_t c : kids) {
          states[b + c].check = c;
          take(b + c);
        }
        return b;
      }
      tries[w]++;
    }
  }
};

void makecompact(automaton& a, statelist& s) {
  compactfa& c = a.c;
  const uint32_t none = UINT32_MAX;
  std::vector<uint32_t> slot(s.size(), none);             // by node state
  std::vector<uint32_t> tailslot(s.tailat.size(), none);  // by tail: its first state's
  slotfinder f{c.states, a.classes};
  // The root and its row: every class leads somewhere from it.
  c.states.reserve(s.size() + s.size() / 8 + 2 * size_t(a.classes));
  slot[rootstate] = compactfa::root;
  f.take(compactfa::root);
  f.usedbases[0] |= uint64_t(1) << compactfa::rootbase;
  for (uint32_t k = 0; k < a.classes; k++) {
    c.states[compactfa::rootbase + k] = {compactfa::rootbase, k, compactfa::root, 0};
    f.take(compactfa::rootbase + k);
  }
  // Breadth first: a state's slot is known when its children are placed.
  std::vector<uint32_t> kids;
  std::vector<uint32_t> base(s.size(), none);
  for (uint32_t v = rootstate; v < s.size(); v++) {
    kids.clear();
    if (s.hangs[v]) {
      kids.push_back(a.cls[s.tailbyte[tailbelow(s, v) - s.size()]]);
    } else {
      for (uint32_t x = s.first[v]; x < s.first[v] + s.count[v]; x++)
        kids.push_back(a.cls[s.label[x]]);
    }
    if (kids.empty()) continue;
    const uint32_t b = v == rootstate ? compactfa::rootbase : f.place(kids);
    base[v] = b;
    if (s.hangs[v])
      tailslot[s.first[v]] = b + kids[0];
    else
      for (uint32_t x = s.first[v]; x < s.first[v] + s.count[v]; x++)
        slot[x] = b + a.cls[s.label[x]];
  }
  // The states without children share the free stretch at the end.
  const uint32_t leafbase = f.last + 1;
  c.states.resize(size_t(leafbase) + a.classes);
  c.tailbase = uint32_t(c.states.size());
  if (size_t(c.tailbase) + s.tailbyte.size() > idmask) {
    if (std::new_handler h = std::get_new_handler()) h();
    throw std::bad_alloc();
  }
  auto tailof = [&](uint32_t g) {
    return uint32_t(std::upper_bound(s.tailat.begin(), s.tailat.end(), g) - s.tailat.begin() - 1);
  };
  auto finalid = [&](uint32_t v) {
    if (!s.istail(v)) return slot[v];
    const uint32_t g = v - uint32_t(s.size());
    const uint32_t k = tailof(g);
    return s.tailat[k] == g ? tailslot[k] : c.tailbase + g;
  };
  for (uint32_t v = rootstate + 1; v < s.size(); v++) {
    arraystate& d = c.states[slot[v]];
    d.base = base[v] != none ? base[v] : leafbase;
    d.fail = finalid(s.fail[v]);
    d.rec = s.rec[v];
  }
  c.states[compactfa::root].base = compactfa::rootbase;
  c.states[compactfa::root].fail = compactfa::root;
  c.states[compactfa::root].rec = 0;
  for (uint32_t k = 0; k + 1 < s.tailat.size(); k++) {
    const uint32_t g = s.tailat[k];
    const uint32_t v = uint32_t(s.size()) + g;
    arraystate& d = c.states[tailslot[k]];
    const bool last = g + 1 == s.tailat[k + 1];
    d.base = last ? leafbase : compactfa::tailbit | (c.tailbase + g + 1);
    d.fail = finalid(s.tailfail[g] & idmask);
    d.rec = recof(s, v);
  }
  for (uint32_t& link : s.tailfail) link = finalid(link & idmask) | (link & ~idmask);
  c.tailbyte = std::move(s.tailbyte);
  c.tailfail = std::move(s.tailfail);
  for (std::vector<tailrun>& runs : s.tailrec) {
    c.tailrec.insert(c.tailrec.end(), runs.begin(), runs.end());
    std::vector<tailrun>().swap(runs);
  }
}

}  // namespace

void buildauto(automaton& a, const sorttrie& t, const patlist& keys, size_t densebudget,
               size_t widebudget, simdkernel kernel, setupcrew* crew) {
  a = automaton{};
  a.kernel = kernel;
  statelist s = makestates(t, keys, crew);
  a.maxdepth = uint32_t(t.maxlen);
  bool used[256] = {};
  for (uint32_t v = rootstate + 1; v < s.size(); v++) used[s.label[v]] = true;
  for (unsigned char b : s.tailbyte) used[b] = true;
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
  // The tails have no rows: an automaton with tails takes the compact form.
  a.dense = t.tails.empty() && cells * sizeof(uint32_t) <= densebudget && cells <= UINT32_MAX;
  if (a.dense)
    makedense(a, s, cells * sizeof(uint32_t) > widebudget && s.size() <= 65536);
  else
    makecompact(a, s);
}
