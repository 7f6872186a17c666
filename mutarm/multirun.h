// The multi-pattern replace loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mutar/bytes.h"
#include "mutar/options.h"
#include "mutar/runstats.h"
#include "mutar/status.h"
#include "simd/bytesearch.h"
#include "engine/singlesearch.h"
#include "engine/splitrun.h"
#include "engine/stepclock.h"
#include "mutarm/pattables.h"
#include "mutarm/lookahead.h"
#include "mutarm/multisearch.h"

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
// nothing). Sets st, numcycles counting every scan of the pattern list
// where o asks. s must be built from t, with the look-ahead trie
// (searchparams' depthsON) where hasthreshold(o). Fails with a failed read
// or write, or in cycling mode an illegal escape in a replacement line
// when a match first uses it (the output then ends where that match
// starts). A source whose parts read apart runs split on several threads
// where it may (engine/splitrun).
runstatus runprepared(const listsearch& s, const pattables& t, const bytesource& in,
                      const bytesink& out, const engineopts& o, runstats& st);

// runprepared as a stepped run over a push source (never split); s, t, o
// and st must outlive it.
steppedrun steppedlist(const listsearch& s, const pattables& t, const bytesource& in,
                       const bytesink& out, const engineopts& o, runstats& st);
