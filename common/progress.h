// The progress line (/p) and the run report (/m), both on standard error and
// neither silenced by /q.
#pragma once

#include <cstdint>

#include "common/runopts.h"
#include "common/runstats.h"

struct stream;

struct progline {
  uint64_t stepbytes = 1;  // input bytes that make one step of pctstep percent
  uint64_t stepcount = 0;  // bytes read since the last step; the engines add to it
  int64_t pctshown = 0;    // percentage on the console
  int16_t pctstep = 5;
  int shownlen = 0;        // characters of the changing part on the console
  stream* console = nullptr;  // where the line goes: standard error once started
};

// Starts the line "Number Matches / % Completed:  0 / 0%" for the input in
// on standard error, and makes standard error unbuffered.
void progstart(progline& pl, stream* in, int16_t pctstep);

// Rewrites the changing part of the line for every step passed since the
// last call. Due when stepcount exceeds stepbytes.
void progstep(progline& pl, uint64_t numreps);
inline void progtick(progline& pl, uint64_t numreps) {
  if (pl.stepcount > pl.stepbytes) progstep(pl, numreps);
}

// Shows 100% for a moment, blanks the line, and gives standard error a
// 2000-byte buffer.
void progend(progline& pl, uint64_t numreps);

// Writes the run report; patternlines are the program's own lines that
// stand between the stream names and the counters. namelines, when set,
// stand in place of the stream names (a run over files).
void printreport(const runopts& o, const runstats& st, const char* patternlines,
                 const char* namelines = nullptr);
