// The multi-pattern replace loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"
#include "simd/bytesearch.h"
#include "engine/singlesearch.h"
#include "engine/splitrun.h"
#include "mutarm/pattables.h"
#include "mutarm/lookahead.h"
#include "mutarm/multisearch.h"

struct stream;

// The search structures of one list of old patterns, built before the first
// input byte; tests build them once for many runs.
struct listsearch {
  // A list of one pattern (empty lines aside) runs the single-pattern
  // search, which needs a few bytes per pattern byte where the automata
  // need tens; its index is onlyidx.
  bool single = false;
  uint32_t onlyidx = 0;
  singlepattern one;
  multisearch ms;
  trielinks links;    // over ms.trie, for the look-ahead of thresholds
  size_t maxlen = 1;  // longest old pattern, at least 1
  // The bytes that begin a pattern, as the engines read them: the list's
  // first-byte table made a set, which counts a set of up to 8 bytes with
  // vector compares, faster than the table when the scans are counted.
  byteset firsts;
};

// Builds them; prm holds the sizes that choose an engine path, which tests
// set to force each one.
void preparesearch(listsearch& s, const pattables& t, const searchparams& prm = searchparams{});

// Copies in to out; at every position within the range, cap and cycle limit
// of o whose byte begins some old pattern, tries the old patterns in file
// order and writes the paired replacement of the first that matches (or
// nothing). Fills st, numcycles counting every scan of the pattern list, and
// feeds the progress line when pl is set; before the first input byte, sets
// t.shadowed to the old patterns that can never match. A failed read or
// write ends the run with the I/O error; in cycling mode an illegal escape
// in a replacement line ends it with exit code 10 when a match first uses it.
// Reads the input in blocks of blocksize bytes (0: a size that is fast);
// a file read by name runs split on several threads where it may
// (engine/splitrun), in chunks of split's sizes.
void runmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st, progline* pl,
              size_t blocksize = 0, const splitparams& split = splitparams{});

// runmulti with the search structures built by preparesearch from t.
void runprepared(const listsearch& s, stream* in, stream* out, const runopts& o, pattables& t,
                 runstats& st, progline* pl, size_t blocksize = 0,
                 const splitparams& split = splitparams{});
