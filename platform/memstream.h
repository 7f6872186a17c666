// Streams over memory for the tests and fuzz targets, in the memstreams
// library, which the shipped programs never link. They follow every rule
// of a binary stream opened by name except that the bytes stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct stream;

// smemory reads the given bytes (binary), smemoryout collects what is
// written; both with a buffer of bufsize bytes. An output apart writes
// apart, as a regular file opened by name (swritesapart); its writes past
// room bytes fail, as on a full disk. smemorybytes returns what was
// written; sfree releases either kind.
stream* smemory(const std::string& bytes, size_t bufsize);
stream* smemoryout(size_t bufsize, bool apart = false, size_t room = SIZE_MAX);
std::string smemorybytes(stream* s);
void sfree(stream* s);
