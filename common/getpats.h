// The two patterns of mutar, from the command line or the /O and /R files.
#pragma once

#include <string>

#include "common/patstatus.h"
#include "common/runopts.h"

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
