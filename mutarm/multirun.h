// The multi-pattern replace loop.
#pragma once

#include <cstddef>

#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"
#include "mutarm/pattables.h"

struct stream;

// Copies in to out; at every position within the range, cap and cycle limit
// of o whose byte begins some old pattern, tries the old patterns in file
// order and writes the paired replacement of the first that matches (or
// nothing). Fills st, numcycles counting every scan of the pattern list, and
// feeds the progress line when pl is set. A failed read or write ends the
// run with the I/O error; in cycling mode an illegal escape in a
// replacement line ends it with exit code 10 when a match first uses it.
// Reads the input in blocks of blocksize bytes (0: a size that is fast).
void runmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st, progline* pl,
              size_t blocksize = 0);
