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

// Where state v (not the dead state) goes on byte c, through failure links.
uint32_t follow(statelist& s, const sorttrie& t, uint32_t v, unsigned char c) {
  stateform form{s, t};
  return followlinks(form, v - 1, c) + 1;
}

statelist makestates(const sorttrie& t, const patlist& keys) {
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
  linkstates(t, s.tailat, form);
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

void makecompact(automaton& a, statelist& s, const sorttrie& t, size_t rowbudget) {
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
  // The tails' states keep their numbers, after the nodes'.
  auto finalid = [&](uint32_t v) { return s.istail(v) ? v : id[v]; };
  c.nodes.resize(s.size());
  c.label.resize(s.size());
  for (uint32_t v = 0; v < s.size(); v++) {
    compactnode& n = c.nodes[id[v]];
    if (row[v] != none) {
      n = {row[v], finalid(s.fail[v]), s.rec[v], compactnode::rowcount, {0, 0}};
    } else if (s.hangs[v]) {
      const uint32_t x = tailbelow(s, v);
      n = {x, finalid(s.fail[v]), s.rec[v], 1, {s.tailbyte[x - s.size()], 0}};
    } else {
      n = {s.count[v] > 0 ? id[s.first[v]] : 0,
           finalid(s.fail[v]),
           s.rec[v],
           uint16_t(s.count[v]),
           {0, 0}};
      for (uint32_t k = 0; k < 2 && k < s.count[v]; k++) n.lab[k] = s.label[s.first[v] + k];
    }
    c.label[id[v]] = s.label[v];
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
      failrow[k] = !s.istail(f) && row[f] != none ? c.rows[size_t(row[f]) * a.classes + k]
                                                  : follow(s, t, f, byteof[k]);
    fillrow(s, a, v, failrow.data(), &c.rows[size_t(row[v]) * a.classes]);
  }
  for (uint32_t& e : c.rows)
    e = finalid(e) | (e == deadstate || recof(s, e) != 0 ? compactfa::specialbit : 0);
  for (uint32_t& link : s.tailfail) link = finalid(link & idmask) | (link & ~idmask);
  c.tailbase = uint32_t(s.size());
  c.tailbyte = std::move(s.tailbyte);
  c.tailfail = std::move(s.tailfail);
  for (std::vector<tailrun>& runs : s.tailrec) {
    c.tailrec.insert(c.tailrec.end(), runs.begin(), runs.end());
    std::vector<tailrun>().swap(runs);
  }
}

}  // namespace

void buildauto(automaton& a, const sorttrie& t, const patlist& keys, size_t densebudget,
               size_t rowbudget, size_t widebudget) {
  a = automaton{};
  statelist s = makestates(t, keys);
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
    makecompact(a, s, t, rowbudget);
}
