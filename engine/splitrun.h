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

#include "engine/splitpoints.h"
#include "mutar/bytes.h"
#include "mutar/options.h"
#include "mutar/runstats.h"
#include "mutar/status.h"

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
  std::function<runstatus(unsigned slot, const bytesource& in, const bytesink& out,
                          runstats& st)>
      runchunk;
};

// Runs job over in to out in chunks when the run allows it: cansplit(o), in
// reads its parts apart (length and readat) and is at least prm.fewest
// chunks long. Returns false, having done nothing, when the run is to be
// one pass, which is also the answer when no thread or no memory for them
// can be had (what the run takes beyond one pass is had before any output,
// and where it falls short the run takes fewer threads); otherwise sets
// status and fills st with the sums of the chunks' counters. A failure
// leaves the output of the chunks before it written. A source that shrinks
// under the run ends it where the first chunk to meet the source's end
// ends, as one pass ends there: nothing after that point is written.
bool splitrun(const bytesource& in, const bytesink& out, const engineopts& o,
              const splitjob& job, runstats& st, runstatus& status);
