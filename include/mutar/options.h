// The options of one run of the engines, and the progress callback.
#pragma once

#include <cstddef>
#include <cstdint>

// Called as the run reads on: steps is how many times stepbytes more input
// bytes were read since the last call (look-ahead included), numreps the
// replacements so far. Called on the thread that runs, never from a split
// run (a run with progress is one pass).
struct progressfeed {
  uint64_t stepbytes = 0;  // 0: no progress calls
  void (*step)(void* context, uint64_t steps, uint64_t numreps) = nullptr;
  void* context = nullptr;
};

// The sizes of a split run; tests set tiny ones so that boundaries fall
// everywhere.
struct splitparams {
  uint64_t chunk = 1 << 20;  // what a chunk aims at
  uint64_t fewest = 4;       // chunks an input must hold to be split
  uint64_t reach = 0;        // how far past its target a boundary is looked for; 0: by maxlen
  unsigned threads = 0;      // worker threads; 0: one per processor, one pass on a single one
  bool threadsON = true;     // false: the chunks run one after the other on the calling thread
};

// Positions count from 1: startpos is the first byte (or line) replaced in,
// endpos the last; the guards look at how far the input has been read, the
// look-ahead of earlier match attempts included.
struct engineopts {
  bool startON = false;  // replace only from startpos on
  bool endON = false;    // replace only up to endpos
  bool linesON = false;  // startpos and endpos count lines, not bytes
  uint64_t startpos = 0;
  uint64_t endpos = 0;
  bool limitON = false;  // replace at most maxreps matches
  uint64_t maxreps = 0;
  // Scans of the pattern list: counted into numcycles, and the cycle limit
  // (no more scans after maxcycles).
  bool countcyclesON = false;
  bool cyclelimitON = false;
  uint64_t maxcycles = 0;
  progressfeed progress{};
  // Count the newlines into linesread and lineswritten; false leaves both
  // 0, for a caller that shows neither (a line bound counts its own).
  bool linecountON = true;
  size_t blocksize = 0;  // the engines' reads; 0: a size that is fast
  // A source whose parts read apart (bytesource::readat) runs split on
  // several threads where no option asks for the look-ahead; false: one
  // pass always.
  bool splitON = true;
  splitparams split{};
};

// Whether something in o reads how far the input has been read at a step:
// the progress line, the end bound, the cap or the cycle limit.
inline bool hasthreshold(const engineopts& o) {
  return o.progress.stepbytes > 0 || o.endON || o.limitON || o.cyclelimitON;
}

// Whether a run with o may be cut into parts that run apart: nothing looks
// at positions.
inline bool cansplit(const engineopts& o) { return o.splitON && !o.startON && !hasthreshold(o); }
