// The blocks of memory a run's input window and output stage are made of,
// which a thread keeps from one chunk of a split run to the next: fresh
// blocks for each chunk cost their pages' first touches again every time.
#pragma once

#include <cstddef>

// Page-aligned bytes, their contents undefined when made. Reads into a
// block land on page boundaries, where the kernel's copy is fastest. The
// slack past size may be read and written too: copies of whole vectors run
// over the end of what they copy into it.
struct alignedblock {
  static constexpr size_t align = 4096;
  static constexpr size_t slack = 64;
  unsigned char* p = nullptr;
  size_t size = 0;

  alignedblock() = default;
  explicit alignedblock(size_t n);  // throws std::bad_alloc
  alignedblock(alignedblock&& b) noexcept : p(b.p), size(b.size) { b.p = nullptr, b.size = 0; }
  alignedblock& operator=(alignedblock&& b) noexcept;
  alignedblock(const alignedblock&) = delete;
  alignedblock& operator=(const alignedblock&) = delete;
  ~alignedblock();
};

// What a run hands back when it ends, for the next run on the thread.
struct runbuffers {
  alignedblock window;
  alignedblock stage;
};
