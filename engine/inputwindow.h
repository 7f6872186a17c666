// A window over the input for the block engines: it reads in large blocks
// and keeps the bytes before the front that the look-ahead accounting still
// needs, and notes where the newlines of line bounds fall.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/position.h"
#include "engine/runbuffers.h"
#include "mutar/bytes.h"
#include "simd/kernel.h"

struct inputwindow {
  bytesource in;
  size_t blocksize;
  // How far upto - keepfrom of a fill may go beyond blocksize: the buffer
  // is taken once, at the first read (unless one is handed in), with room
  // for both, and grows only for a fill that asks for more.
  size_t keepbytes;
  simdkernel kernel = pickkernel();  // the newline count's
  bool countlines = true;  // false: newlines is counted only while a line bound waits for one
  // Absolute input offsets [base, base + len) are at buf.p + off; the
  // buffer's bytes are never filled but by reads.
  alignedblock buf{};
  size_t off = 0;
  uint64_t base = 0;
  size_t len = 0;
  bool eof = false;
  bool failed = false;   // a read failed: the run stops where it stands
  bool starved = false;  // the last fill met a push source with no byte there yet
  uint64_t newlines = 0;  // in every byte read so far
  // For line bounds: which newline is wanted (1 = first, 0 = none) and its
  // offset once read.
  uint64_t startnl = 0, endnl = 0;
  uint64_t startnlat = never, endnlat = never;

  uint64_t end() const { return base + len; }
  // The run cannot go on now: a read failed, or bytes are awaited.
  bool halted() const { return failed || starved; }
  const unsigned char* at(uint64_t pos) const { return buf.p + off + (pos - base); }

  // Reads blocks until upto bytes are in or the input ends, dropping what
  // lies before keepfrom. A read that fails sets failed, unless this call
  // read something before it: then it returns short, not at the end, and
  // the next call sets it. A push source with nothing there yet sets
  // starved and returns short.
  void fill(uint64_t upto, uint64_t keepfrom);
};
