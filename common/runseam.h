// Where the run shell meets the library: the drivers' streams as byte
// sources and sinks, the engines' options from runopts, and a failed run's
// status as the programs' message and exit code.
#pragma once

#include <cstdint>

#include "common/progress.h"
#include "common/runopts.h"
#include "mutar/bytes.h"
#include "mutar/options.h"
#include "mutar/status.h"

struct stream;

// A stream read through a source; the record must outlive it. A file read
// by name with nothing read yet reads its parts apart.
struct streaminput {
  stream* s = nullptr;
  int64_t parts = -1;  // spartsize when the source was made
};
bytesource streamsource(streaminput& in);

// A stream written through a sink, apart where the stream allows it
// (swritesapart).
bytesink streamsink(stream* out);

// The options of o for the engines, with the progress line pl (null:
// none). countcycles: the program counts its scans (mutarm); showlines:
// something shows the line counts (the programs' report), else they are
// not counted.
engineopts engineoptsfrom(const runopts& o, progline* pl, bool countcycles, bool showlines = true);

// Returns when s is runok. Otherwise ends the run as the programs do: a
// failed read or write with the I/O error, an illegal escape, a pattern
// file or memory with checkpat's message and exit code.
void checkrun(const runstatus& s);
