// The steps both programs take around their engine, in the order of main:
// startrun first; after the options, the streams and the patterns,
// startprogress before the run (or before a pattern load that the line
// should cover); after the run, endrun; the program's own closing work;
// closerun last.
#pragma once

#include <string>

#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"

struct stream;

// Sets up the platform's streams and the
// standard streams' mode (MUTAR_STDIO), then shows banner on standard
// error.
void startrun(const char* banner);

// Starts the progress line on in when /p asks for it and the input is a
// named file (/p is dropped otherwise); returns the line for the engine, or
// null without one.
progline* startprogress(progline& pl, runopts& o, stream* in);

// Ends the progress line, when there is one, then writes out and closes
// the output and closes the input.
void endrun(progline* pl, const runstats& st, stream* in, stream* out);

// Tells of an input that ended at a 0x1A, prints the report under /m
// (patternlines: the program's own lines between the stream names and the
// counters) and returns the exit code: a match replaced, or none.
int closerun(const runopts& o, const runstats& st, const std::string& patternlines);
