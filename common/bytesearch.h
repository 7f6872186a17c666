// Finding a byte string in a buffer, fast and in linear time.
#pragma once

#include <cstddef>

// The first occurrence of pat[0, patlen) in hay[0, n), or null. patlen > 0.
const unsigned char* findbytes(const unsigned char* hay, size_t n, const unsigned char* pat,
                               size_t patlen);
