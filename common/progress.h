// The progress line (/p) and the run report (/m), both on standard error and
// neither silenced by /q.
#pragma once

#include <cstdint>

#include "common/runopts.h"
#include "mutar/runstats.h"

struct stream;

struct progline {
  uint64_t stepbytes = 1;  // input bytes that make one step of pctstep percent
  int64_t pctshown = 0;    // percentage on the console
  int16_t pctstep = 5;
  int shownlen = 0;        // characters of the changing part on the console
  stream* console = nullptr;  // where the line goes: standard error once started
};

// Starts the line "Number Matches / % Completed:  0 / 0%" for an input of
// length bytes (slength's answer for a stream) on standard error, and makes
// standard error unbuffered.
void progstart(progline& pl, int64_t length, int16_t pctstep);

// Rewrites the changing part of the line for steps more steps of stepbytes
// read; the engines call it through their progress feed.
void progstep(progline& pl, uint64_t steps, uint64_t numreps);

// For a loop that counts the bytes it reads in stepcount itself: makes the
// steps that stepcount holds past stepbytes, keeping the rest.
void progcount(progline& pl, uint64_t& stepcount, uint64_t numreps);

// Shows 100% for a moment, blanks the line, and gives standard error a
// 2000-byte buffer.
void progend(progline& pl, uint64_t numreps);

// Writes the run report; patternlines are the program's own lines that
// stand between the stream names and the counters. namelines, when set,
// stand in place of the stream names (a run over files).
void printreport(const runopts& o, const runstats& st, const char* patternlines,
                 const char* namelines = nullptr);
