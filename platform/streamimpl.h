// Inside the platform's streams: the record behind the opaque stream of
// platform.h, shared by the files that work on it (the descriptor I/O, the
// file-system queries, the memory streams of the tests). Nothing outside
// platform/ includes it.
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "simd/kernel.h"

// Where a stream's bytes come from and go to in place of its descriptor.
// The tests' streams over memory plug in here; the programs never set one.
struct streambacking {
  virtual ~streambacking() = default;
  // Up to n bytes; 0 at the end of the data.
  virtual size_t read(unsigned char* p, size_t n) = 0;
  // False when the bytes could not be written.
  virtual bool write(const unsigned char* p, size_t n) = 0;
  virtual int64_t length() = 0;
  // Up to n bytes from offset at, leaving the read position alone; 0 past
  // the end of the data or where the bytes cannot be read this way.
  virtual size_t readat(uint64_t, unsigned char*, size_t) { return 0; }
};

struct freebytes {
  void operator()(unsigned char* p) const { free(p); }
};

struct stream {
  int fd = -1;
  bool reading = false;
  bool textmode = false;  // CR dropped and 0x1A ends on read; LF to CR LF on write
  // The text-mode filters' kernel, picked when the stream is set up.
  simdkernel kernel = simdkernel::plain;
  bool isstd = false;
  bool dead = false;  // a standard descriptor that was closed at start
  // A file opened by a name that is no descriptor name, or the tests' bytes
  // in memory: its parts may be read apart (sreadat).
  bool byname = false;
  bool eof = false;
  bool err = false;
  // Text mode: the data ended at a 0x1A byte; pastmark: a byte followed it
  // in what was read.
  bool marked = false;
  bool pastmark = false;
  // Where the file stood when the stream took it: 0 for a file opened by
  // name, the descriptor's position for an inherited one. Its length
  // counts from here.
  int64_t origin = 0;
  // Taken with malloc, so that a buffer that cannot be had is a false
  // return of ssetbuf, never the run's out-of-memory failure. Holds
  // bufsize + 2 bytes while bufsize is not 0.
  std::unique_ptr<unsigned char[], freebytes> buf;
  size_t bufcap = 0;
  size_t bufsize = 0;  // 0: unbuffered
  size_t pos = 0;      // reading: next byte in buf
  size_t len = 0;      // reading: bytes in buf; writing: bytes pending
  // When set, bytes come from and go to it instead of fd.
  std::unique_ptr<streambacking> backing;
};

// The name "con", in any case, names the terminal.
inline bool iscon(const char* name) { return strcasecmp(name, "con") == 0; }

// A stream over fd, a descriptor of the program's own, for the mode of
// sopen; registered so that the process exit writes it out.
stream* fdstream(int fd, const char* mode);
