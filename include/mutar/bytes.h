// Where a run reads its bytes and where it writes them: plain records of a
// context and functions, so that a program gives the engines its own
// streams, and the library gives descriptors and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// read: up to n bytes into p from where the last read ended; the count, 0
// at the end of the data, -1 when the read failed (and -2, for the
// library's own push runs only, when no byte is there yet). length: how
// many bytes the source holds from where it starts, -1 when not known (a
// null length too). readat, null for a source read in order only: reads
// as read does, at pos counted from the source's start, leaving read's
// place alone, on several threads at once; a split run needs it and
// length.
struct bytesource {
  void* context = nullptr;
  int64_t (*read)(void* context, unsigned char* p, size_t n) = nullptr;
  int64_t (*length)(void* context) = nullptr;
  int64_t (*readat)(void* context, uint64_t pos, unsigned char* p, size_t n) = nullptr;
};

// write: all n bytes of p; false when the write failed.
struct bytesink {
  void* context = nullptr;
  bool (*write)(void* context, const unsigned char* p, size_t n) = nullptr;
};

// Bytes held in memory, read from the start; the record must outlive the
// source made from it. Its parts read apart.
struct memoryinput {
  const unsigned char* bytes = nullptr;
  size_t len = 0;
  size_t at = 0;  // where the next read starts
};
bytesource memorysource(memoryinput& m);

// Appends what is written to out.
bytesink stringsink(std::string& out);

// An open descriptor read from its position on; a regular file's parts
// read apart by positioned reads, from the position it had when the source
// was made. The record must outlive the source; the descriptor stays the
// caller's to close.
struct descriptorinput {
  int fd = -1;
  int64_t origin = -1;  // set by descriptorsource: -1 when parts cannot be read apart
  int64_t size = -1;
};
bytesource descriptorsource(descriptorinput& d);

// Writes to an open descriptor, every byte or a failure.
bytesink descriptorsink(int fd);
