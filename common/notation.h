// Number and pattern notation: radix prefixes for option values, backslash
// escapes for pattern bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/patstatus.h"

// Reads at most limit digits of base from [text, end), stopping early at the
// end of the text. Letters count as digits 10 to 35 when base is above 10,
// and so do the characters ":" to "?". An illegal digit sets illegal and
// gives 0; the value wraps modulo 2^32. No state is kept, so these are safe
// on several threads; the drivers' forms that set errflag are in
// common/errflag.h.
uint32_t calcposnum(const unsigned char* text, const unsigned char* end, uint32_t limit,
                    uint16_t base, bool& illegal);

// Reads an option value: decimal, or after a leading d, x, h or o in base
// 10, 16, 16 or 8. An empty value is 0. An illegal digit sets illegal.
uint32_t getnum(const char* text, bool& illegal);

// As getnum, in 64 bits and without the wrap: a value that does not fit in
// 64 bits sets illegal, as an illegal digit does, and reads as 0.
uint64_t getwidenum(const char* text, bool& illegal);

// Translates the pattern text [text, text + len) into out, which must hold
// len bytes, and sets count to the bytes stored. An illegal escape gives
// patbadescape with the whole text as typed; out and count then mean nothing.
patstatus detstr(const unsigned char* text, size_t len, unsigned char* out, size_t& count);
