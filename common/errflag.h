// The drivers' program-wide errflag and the forms of getnum, getwidenum
// and calcposnum that set it. The library reads numbers only through the
// forms of common/notation.h, which tell an illegal digit by their result
// and keep no state.
#pragma once

#include <cstdint>

// 1 after calcposnum met an illegal digit, 0 after it read a clean number.
extern uint32_t errflag;

// Reads at most limit digits of base from [text, end), stopping early at the
// end of the text. Letters count as digits 10 to 35 when base is above 10,
// and so do the characters ":" to "?". Sets errflag and returns 0 on an
// illegal digit; the value wraps modulo 2^32.
uint32_t calcposnum(const unsigned char* text, const unsigned char* end, uint32_t limit,
                    uint16_t base);

// Reads an option value: decimal, or after a leading d, x, h or o in base
// 10, 16, 16 or 8. An empty value is 0. Sets errflag as calcposnum does.
uint32_t getnum(const char* text);

// As getnum, in 64 bits and without the wrap: a value that does not fit in
// 64 bits sets errflag, as an illegal digit does, and reads as 0.
uint64_t getwidenum(const char* text);
