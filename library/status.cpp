/*
 * Maps each fault to a fixed English string, which the caller must not free; a value outside the
 * enumeration falls past the switch to the last return.
 */
#include "mutar/status.h"

const char* faulttext(runfault f) {
  switch (f) {
    case runok: return "no failure";
    case runreadfailed: return "a read of the input failed";
    case runwritefailed: return "a write of the output failed";
    case runbadescape: return "an illegal escape in a pattern";
    case runnomemory: return "not enough memory";
    case runoldunread: return "the old patterns' file could not be read";
    case runnewunread: return "the new patterns' file could not be read";
    case runnopattern: return "no old pattern";
  }
  return "unknown failure";
}
