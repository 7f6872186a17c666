// The failure links of a sorttrie with tails (mutarm/sorttrie.h), set one
// way for the backward automaton (mutarm/automaton.cpp) and for the
// look-ahead (mutarm/lookahead.cpp), which keep them each in a form of its
// own. The failure state of v stands for the longest proper suffix of v's
// path that is a path of the trie too; the root's is the root.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mutarm/setupcrew.h"
#include "mutarm/sorttrie.h"

// Tail states are numbered across the tails from 0, each tail's together.
// A run of them begins at tail state g and ends where the next one listed
// begins; x is what its first state holds (a record, or a link).
struct tailrun {
  uint32_t g;
  uint32_t x;
};

// The run that tail state g falls in: the last one listed that begins at
// g or before, which there must be.
inline const tailrun& runof(const std::vector<tailrun>& runs, uint32_t g) {
  return *(std::upper_bound(runs.begin(), runs.end(), g,
                            [](uint32_t g, const tailrun& r) { return g < r.g; }) -
           1);
}

// Where state v's path followed by byte c leads: the child along c of the
// first state on v's failure chain that has one, or the root. States are
// numbered as linkstates numbers them; form.child(v, c) is v's child along
// c or sorttrie::none, form.linkof(v) v's failure state.
template <class Form>
uint32_t followlinks(Form& form, uint32_t v, unsigned char c) {
  for (;; v = form.linkof(v)) {
    const uint32_t x = form.child(v, c);
    if (x != sorttrie::none) return x;
    if (v == 0) return 0;
  }
}

// A level of fewer nodes is linked on one thread: a wake-up of the crew
// costs about what a few thousand links do. The crew takes a level's
// nodes linkpart at a time.
const uint32_t sharedlevel = 4096, linkpart = 512;

// Works out the failure links of t's states depth by depth: a state's link
// is shallower, hence known by the time a deeper state follows it. Node v
// is state v (the root 0), tail state g is state t.size() + g; tailat[k]
// is the first tail state of tail k, and one more entry ends the last.
// Besides child and linkof, form gives tailbyte(k, g), the byte into tail
// state g of tail k, and takes each link as it is found: setnode(x, f) for
// node x, settail(k, g, f) for tail state g, a tail's in increasing g.
// A level of at least sharedlevel nodes has its links set by the crew,
// where there is one, its nodes shared out: each node's link reads only
// those of shallower ones, and each is written once.
template <class Form>
void linkstates(const sorttrie& t, const std::vector<uint32_t>& tailat, Form& form,
                setupcrew* crew = nullptr) {
  const uint32_t nodes = uint32_t(t.size());
  auto linklevel = [&](uint32_t lo, uint32_t hi) {
    for (uint32_t v = lo; v < hi; v++)
      for (uint32_t x = t.first[v]; x < t.first[v + 1]; x++)
        form.setnode(x, v == 0 ? 0 : followlinks(form, form.linkof(v), t.label[x]));
  };
  // The nodes of a level follow each other; so do the tails that hang from
  // a level's nodes, which go on below it while they last.
  std::vector<uint32_t> active, still;  // tails under way
  size_t nexttail = 0;
  for (uint32_t lo = 0, hi = 1, depth = 0; lo < hi || !active.empty(); depth++) {
    if (crew && crew->size > 1 && hi - lo >= sharedlevel)
      runparts(*crew, (hi - lo + linkpart - 1) / linkpart, [&](unsigned p) {
        linklevel(lo + p * linkpart, std::min(hi, lo + (p + 1) * linkpart));
      });
    else
      linklevel(lo, hi);
    // The tails' states one deeper than the level.
    still.clear();
    for (uint32_t k : active) {
      const uint32_t g = tailat[k] + (depth - t.tails[k].from);
      form.settail(k, g, followlinks(form, form.linkof(nodes + g - 1), form.tailbyte(k, g)));
      if (g + 1 < tailat[k + 1]) still.push_back(k);
    }
    for (; nexttail < t.tails.size() && t.tails[nexttail].node < hi; nexttail++) {
      const uint32_t k = uint32_t(nexttail), g = tailat[k], v = t.tails[k].node;
      form.settail(k, g, v == 0 ? 0 : followlinks(form, form.linkof(v), form.tailbyte(k, g)));
      if (g + 1 < tailat[k + 1]) still.push_back(k);
    }
    active.swap(still);
    const uint32_t next = lo < hi ? t.first[hi] : hi;
    lo = hi;
    hi = next;
  }
}
