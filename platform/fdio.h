// Plain descriptor reads and writes for the library's byte sources and
// sinks.
#pragma once

#include <cstddef>
#include <cstdint>

// A read at the descriptor's position: the count, 0 at the end, -1 on a
// failure (an interrupted read is retried).
int64_t fdread(int fd, unsigned char* p, size_t n);

// A positioned read, leaving the descriptor's position alone.
int64_t fdreadat(int fd, uint64_t pos, unsigned char* p, size_t n);

// Writes all n bytes; false on a failure.
bool fdwrite(int fd, const unsigned char* p, size_t n);

// For a regular file: sets origin to the descriptor's position and returns
// the bytes from there to the end; -1 for anything else.
int64_t fdregular(int fd, int64_t& origin);

// Opens path for reading; -1 when it cannot be opened or is a folder.
int fdopenread(const char* path);

// Creates path, or empties it, for writing; -1 when it cannot be.
int fdcreate(const char* path);

// Whether path names the file open on fd (false when path names nothing).
bool fdsamefile(int fd, const char* path);

// Closes fd; false when the close reports a failure (of a write, at last).
bool fdclose(int fd);
