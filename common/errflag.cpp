/*
 * Wraps the number readers of common/notation.h, turning the illegal result each hands back into
 * the program-wide errflag.
 */
#include "common/errflag.h"

#include "common/notation.h"

uint32_t errflag = 0;

uint32_t calcposnum(const unsigned char* text, const unsigned char* end, uint32_t limit,
                    uint16_t base) {
  bool illegal;
  uint32_t value = calcposnum(text, end, limit, base, illegal);
  // Clean reads reset it too, so test errflag before the next read.
  errflag = illegal ? 1 : 0;
  return value;
}

uint32_t getnum(const char* text) {
  bool illegal;
  uint32_t value = getnum(text, illegal);
  errflag = illegal ? 1 : 0;
  return value;
}

uint64_t getwidenum(const char* text) {
  bool illegal;
  // The extra bool argument selects the other overload, so this does not recurse.
  uint64_t value = getwidenum(text, illegal);
  errflag = illegal ? 1 : 0;
  return value;
}
