// A state stands for a node of the trie over the reversed keys, that is,
// for the threads of a backward walk: the ends whose bytes so far spell a
// trie path, the deepest one the state's own node, the others found along
// its failure links. A state reports the longest key along its failure
// links (its own, else the one its failure state reports), so run
// backwards from a position's far side the automaton reports at each
// position the longest key that begins there.
#include "mutarm/automaton.h"

#include <algorithm>

namespace {

const uint32_t deadstate = 0, rootstate = 1;

// States of the trie's live nodes, before they take their final form.
struct statelist {
  std::vector<uint32_t> first, count, fail, rec;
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

// The states are the trie's nodes in its own breadth-first order, after
// the dead state: node v is state v + 1.
statelist makestates(const sorttrie& t) {
  statelist s;
  const size_t n = t.size() + 1;
  s.first.resize(n);
  s.count.resize(n);
  s.fail.assign(n, deadstate);
  s.rec.resize(n);
  s.label.resize(n);
  for (uint32_t v = 0; v < t.size(); v++) {
    s.first[v + 1] = t.first[v] + 1;
    s.count[v + 1] = t.first[v + 1] - t.first[v];
    s.label[v + 1] = t.label[v];
    s.rec[v + 1] = t.termidx[v] != sorttrie::none ? t.termidx[v] + 1 : 0;
  }
  s.label[rootstate] = 0;
  // Failure links breadth-first: a state's link is shallower, hence done.
  s.fail[rootstate] = rootstate;
  for (uint32_t v = rootstate; v < s.size(); v++) {
    for (uint32_t x = s.first[v]; x < s.first[v] + s.count[v]; x++) {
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

}  // namespace

void buildauto(automaton& a, const sorttrie& t, size_t densebudget, size_t rowbudget,
               size_t widebudget) {
  a = automaton{};
  statelist s = makestates(t);
  a.maxdepth = uint32_t(t.maxlen);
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
    makedense(a, s, cells * sizeof(uint32_t) > widebudget && s.size() <= 65536);
  else
    makecompact(a, s, rowbudget);
}
