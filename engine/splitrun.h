// Split runs: one input file cut into chunks where no match crosses
// (engine/splitpoints), the chunks run by the engine on as many threads as
// the process may use, and their output written in input order. With no
// threshold in force the parse of the whole input is the parses of the
// chunks one after the other, so the output bytes are those of one pass
// and every counter is a sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"
#include "engine/splitpoints.h"

struct stream;

// The sizes of a split run; tests set tiny ones so that boundaries fall
// everywhere.
struct splitparams {
  uint64_t chunk = 1 << 20;  // what a chunk aims at
  uint64_t fewest = 4;       // chunks an input must hold to be split
  uint64_t reach = 0;        // how far past its target a boundary is looked for; 0: by maxlen
  unsigned threads = 0;      // worker threads; 0: one per processor, one pass on a single one
  bool threadsON = true;     // false: the chunks run one after the other on the calling thread
};

// What a program gives a split run.
struct splitjob {
  size_t maxlen = 1;   // the longest old pattern
  winnerscan winners;  // called on the calling thread only
  // Called once before the first chunk, when set, with the number of slots
  // below; returns how many it made, fewer where memory runs short (taken
  // without the out-of-memory failure). 0 makes the run one pass.
  std::function<unsigned(unsigned slots)> prepare;
  // Runs the engine over in (from the start of its data) to out and sets
  // st. Runs on several threads at once, each with its own slot.
  std::function<void(unsigned slot, stream* in, stream* out, runstats& st)> runchunk;
};

// Runs job over in to out in chunks when the run allows it: in is a file
// whose parts can be read apart (spartsize) and at least prm.fewest chunks long,
// pl is null and o sets no start or end bound, cap or cycle limit. Returns
// false, having done nothing, when the run is to be one pass, which is also
// the answer when no thread or no memory for them can be had (what the
// run takes beyond one pass is had before any output, and where it falls
// short the run takes fewer threads); otherwise
// fills st with the sums of the chunks' counters. A failed read or write
// ends the run with the I/O error, after the output of the chunks before
// it. A file that shrinks under the run ends it where the first chunk to
// meet the file's end ends, as one pass ends there: nothing after that
// point is written.
bool splitrun(stream* in, stream* out, const runopts& o, const progline* pl, const splitjob& job,
              runstats& st, const splitparams& prm = splitparams{});
