// How far the attempts over a window of positions read ahead, for the step
// clock's thresholds (engine/stepclock.h), in one forward pass over the
// window whatever the patterns' length.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "engine/stepclock.h"
#include "mutarm/faillinks.h"
#include "mutarm/sorttrie.h"

// The failure links of a sorttrie: the failure state of v stands for the
// longest proper suffix of v's path that is a path of the trie too (the
// root's is the root). The states are the nodes, then the states of the
// tails (mutarm/sorttrie.h), each tail's together: tailat[k] is the first
// state of tail k less the node count, and one more entry ends the last.
// levelfirst[k] is the first node at depth k; the nodes are in
// breadth-first order, so a node's depth is where it falls among them.
//
// A node's link is in fail. A tail state's link mostly leads near the
// root: there taildepth holds its depth, and the state is found again by
// walking the last bytes of the tail state's path from the root, a few
// steps; a link that leads deeper is kept in farfail, in runs
// (mutarm/faillinks.h): where a pattern repeats itself, the links of a
// stretch of its tail lead to a stretch of states one after the other, a
// run's first state to x.
struct trielinks {
  static constexpr unsigned char far = 255;
  static constexpr unsigned char shallow = 16;  // the deepest link found again by a walk
  std::vector<uint32_t> fail;                   // by node
  std::vector<unsigned char> taildepth;         // by tail state: the link's depth, or far
  std::vector<tailrun> farfail;
  std::vector<uint32_t> levelfirst;
  std::vector<uint32_t> tailat;
};

// keys: the list the trie was made of, which its tails read.
void makelinks(trielinks& l, const sorttrie& t, const patlist& keys);

// For q in [from, to], lead[q - from] = bytesread at a step on q, less
// q + 1, as the attempts at the positions in [from, q) leave it: an
// attempt at a position reads while some pattern agrees with the input
// there, one at the start of a match of recent while one listed up to the
// match's (idx is its line) agrees; positions inside a match of recent are
// never attempted. Bytes past the window's end are never agreed with.
void sweepleads(const sorttrie& t, const trielinks& l, const patlist& keys, const inputwindow& w,
                uint64_t from, uint64_t to, const std::deque<clockmatch>& recent,
                std::vector<uint32_t>& lead);
