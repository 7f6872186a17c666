// Streams over memory for the tests and fuzz targets, in the memstreams
// library, which the shipped programs never link. They follow every rule
// of a binary stream opened by name except that the bytes stay in memory.
#pragma once

#include <cstddef>
#include <string>

struct stream;

// smemory reads the given bytes (binary), smemoryout collects what is
// written; both with a buffer of bufsize bytes. smemorybytes returns what
// was written; sfree releases either kind.
stream* smemory(const std::string& bytes, size_t bufsize);
stream* smemoryout(size_t bufsize);
std::string smemorybytes(stream* s);
void sfree(stream* s);
