// The outcome of reading or translating pattern text. The pattern readers
// and detstr return it instead of ending the run, so that the drivers decide
// where a run ends, and tests and fuzz targets can look at a failure.
#pragma once

#include <string>

enum patfault : int {
  patok = 0,         // read and translated
  patbadescape = 1,  // an illegal escape; text holds the whole pattern as typed
  patnomemory = 2,   // no buffer to hold a pattern
  patoldunread = 3,  // the Old String file could not be read through
  patnewunread = 4,  // the New String file could not be read through
  patnoold = 5,      // /R without /O: no old pattern
  patnotgiven = 6,   // no old pattern on the command line
  patoldempty = 7,   // the old pattern on the command line is empty
};

// Dropping one unread would let a failure pass unseen.
struct [[nodiscard]] patstatus {
  patfault fault = patok;
  std::string text{};  // patbadescape only
};

// Returns when s is patok. Otherwise ends the run with the fault's message
// (printed while outputON is 1): "Illegal preprocessor string: " and the
// text with exit code 10, "Error allocating required buffers." or "Error
// when accessing Old/New String file." with exit code 4, "No old pattern:
// /R needs /O.", "No old pattern given." or "The old pattern is empty."
// with exit code 6.
void checkpat(const patstatus& s);
