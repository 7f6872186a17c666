// The output stage of the block engines.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

struct stream;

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

