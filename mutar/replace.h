// The single-pattern replacer: pattern set-up and the replace loop.
#pragma once

#include <cstddef>
#include <string>

#include "common/patstatus.h"
#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"
#include "engine/splitrun.h"

struct stream;

// The two patterns of a run, as byte buffers (any byte, NUL included).
struct patterns {
  std::string oldpat;
  std::string newpat;  // empty: every match is removed
};

// Builds the patterns into p from the /O and /R files when patfileON (taken
// whole, byte for byte), otherwise from argv[first] and argv[first + 1]
// through the escapes. Returns patnoold for /R without /O, patoldunread or
// patnewunread for a pattern file that fails to read, patnomemory for an
// empty /O file, patnotgiven when argv holds no old pattern, patbadescape
// for an illegal escape (the new pattern's escapes are checked before the
// old pattern's length) and patoldempty for an empty old pattern.
patstatus getpats(int argc, char** argv, int first, const runopts& o, stream* oldfs, stream* newfs,
                  patterns& p);

// Copies in to out, replacing every match of oldpat by newpat, within the
// range and cap of o; fills st and feeds the progress line when pl is set.
// Reads the input in blocks of blocksize bytes (0: a size that is fast);
// a file read by name runs split on several threads where it may
// (engine/splitrun), in chunks of split's sizes. A failed read or write
// ends the run with the I/O error.
void replrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
             progline* pl, size_t blocksize = 0, const splitparams& split = splitparams{});
