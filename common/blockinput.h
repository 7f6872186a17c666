// What the block engines share: a window over the input that keeps the
// bytes before the front that look-ahead accounting needs, and the range
// bounds and progress steps expressed as thresholds on bytesread.
//
// Both engines reproduce a loop that reads one byte at a time. In that loop
// the start guard, the end guard and the progress line look at bytesread at
// the start of a step; here each becomes a threshold X, met at the first
// step whose bytesread exceeds X (the start bound is a front position,
// since nothing is read ahead before it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/progress.h"
#include "common/runopts.h"

struct stream;

const uint64_t never = UINT64_MAX;

struct inputwindow {
  stream* in;
  size_t blocksize;
  // How far upto - keepfrom of a fill may go beyond blocksize: the buffer
  // is taken once, at the first read, with room for both, and grows only
  // for a fill that asks for more.
  size_t keepbytes;
  // Absolute input offsets [base, base + len) are in buf, which holds cap
  // bytes; its bytes are never filled but by reads.
  std::unique_ptr<unsigned char[]> buf{};
  size_t cap = 0;
  uint64_t base = 0;
  size_t len = 0;
  bool eof = false;
  uint64_t newlines = 0;  // in every byte read so far
  // For line bounds: which newline is wanted (1 = first, 0 = none) and its
  // offset once read.
  uint64_t startnl = 0, endnl = 0;
  uint64_t startnlat = never, endnlat = never;

  uint64_t end() const { return base + len; }
  const unsigned char* at(uint64_t pos) const { return buf.get() + (pos - base); }

  // Reads blocks until upto bytes are in or the input ends, dropping what
  // lies before keepfrom. A read that fails ends the run with the I/O
  // error, unless this call read something before it: then it returns
  // short, not at the end, and the next call ends the run.
  void fill(uint64_t upto, uint64_t keepfrom);
};

struct stepbounds {
  const runopts& o;
  progline* pl;
  const inputwindow& w;
  uint64_t tacc = 0;       // bytesread up to which progress has been counted
  uint64_t xtick = never;  // a step whose bytesread exceeds this updates the line

  // Counts the first byte read, before the first step.
  void begin();
  // The first front position the start guard lets through; never while
  // the wanted newline has not been read.
  uint64_t startfront() const;
  // The end guard passes a step whose bytesread exceeds this.
  uint64_t endlimit() const;
  // The progress update at a step whose bytesread is t.
  void tick(uint64_t t, uint64_t numreps);
  // Counts the bytes read after the last step.
  void finish();
};

// Output gathered into one large block, so that the many short writes of
// dense matches cost a copy each rather than a call into the stream. A
// failed write ends the run with the I/O error. While one exists, a failure
// that ends the run (a failed read, memory, an illegal escape) first hands
// what it holds to the stream, as the process exit does with the stream's
// own buffer.
struct outstage {
  static const size_t size = 256 * 1024;
  stream* out;
  // Left unfilled: a page is touched only when output reaches it.
  std::unique_ptr<unsigned char[]> buf{new unsigned char[size]};
  size_t len = 0;

  explicit outstage(stream* s);
  ~outstage();
  outstage(const outstage&) = delete;
  outstage& operator=(const outstage&) = delete;

  void put(const unsigned char* p, size_t n) {
    if (n > size - len) {
      putlarge(p, n);
      return;
    }
    memcpy(buf.get() + len, p, n);
    len += n;
  }
  void putlarge(const unsigned char* p, size_t n);
  // Hands everything gathered to the stream.
  void flush();
};

// Sets up inputwindow's line bounds for o.
void wantlines(inputwindow& w, const runopts& o);

// Writes input bytes [from, to).
inline void copyout(outstage& out, const inputwindow& w, uint64_t from, uint64_t to) {
  out.put(w.at(from), size_t(to - from));
}

// Steps from f while every byte passes and bytesread at a step s is
// max(s + 1, carried): copies up to upto, or up to the next progress update
// and makes it. Returns the new front.
uint64_t passspan(outstage& out, const inputwindow& w, stepbounds& b, uint64_t f, uint64_t upto,
                  uint64_t carried, uint64_t numreps);

// Runs a block engine's steps from the first input byte to the last. Before
// the start bound, and once the active phase has ended, every byte passes;
// in between, engine.activestep(f, carried) takes the steps from front f,
// moves f on, and returns false when the active phase ends (the end bound,
// the cap), with carried set to bytesread at that step. engine.fill(upto,
// f) reads input, keeping what the engine needs before f; engine.enter(f)
// marks the first position of the active phase.
template <class engine>
void runsteps(engine& e, const inputwindow& w, stepbounds& b, outstage& out, const uint64_t& numreps) {
  uint64_t f = 0;
  uint64_t carried = 0;
  bool started = false, ended = false;
  e.fill(1, 0);
  if (w.end() == 0) return;
  b.begin();
  for (;;) {
    if (f >= w.end()) e.fill(f + 1, f);
    if (f >= w.end()) break;
    if (!started) {
      uint64_t s = b.startfront();
      if (f >= s) {
        started = true;
        e.enter(f);
        continue;
      }
      f = passspan(out, w, b, f, s < w.end() ? s : w.end(), 0, numreps);
    } else if (ended) {
      f = passspan(out, w, b, f, w.end(), carried, numreps);
    } else {
      ended = !e.activestep(f, carried);
    }
  }
  b.finish();
}
