/*
 * Turns memory, strings and file descriptors into the callbacks that a run reads and writes
 * through. Each source or sink carries a pointer to the caller's object, or the descriptor number
 * itself. Nothing is owned here, so that object must outlive the source or sink.
 */
#include "mutar/bytes.h"

#include <cstdint>
#include <cstring>

#include "platform/fdio.h"

namespace {

int64_t memread(void* context, unsigned char* p, size_t n) {
  memoryinput& m = *static_cast<memoryinput*>(context);
  // m.at never passes m.len, so the difference cannot wrap; at the end n becomes 0.
  if (n > m.len - m.at) n = m.len - m.at;
  if (n > 0) memcpy(p, m.bytes + m.at, n);
  m.at += n;
  return int64_t(n);
}

int64_t memlength(void* context) { return int64_t(static_cast<memoryinput*>(context)->len); }

int64_t memreadat(void* context, uint64_t pos, unsigned char* p, size_t n) {
  const memoryinput& m = *static_cast<memoryinput*>(context);
  // Tested first so that m.len - pos cannot wrap below. With len 10, pos 8 and n 4, the copy is
  // cut to 2 bytes.
  if (pos >= m.len) return 0;
  if (n > m.len - pos) n = size_t(m.len - pos);
  memcpy(p, m.bytes + pos, n);
  return int64_t(n);
}

bool stringwrite(void* context, const unsigned char* p, size_t n) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(p), n);
  return true;
}

int64_t descread(void* context, unsigned char* p, size_t n) {
  return fdread(static_cast<descriptorinput*>(context)->fd, p, n);
}

int64_t desclength(void* context) { return static_cast<descriptorinput*>(context)->size; }

int64_t descreadat(void* context, uint64_t pos, unsigned char* p, size_t n) {
  const descriptorinput& d = *static_cast<descriptorinput*>(context);
  // Positions count from d.origin: with an origin of 100, pos 0 reads at file offset 100.
  return fdreadat(d.fd, uint64_t(d.origin) + pos, p, n);
}

bool descwrite(void* context, const unsigned char* p, size_t n) {
  return fdwrite(int(reinterpret_cast<intptr_t>(context)), p, n);
}

}  // namespace

bytesource memorysource(memoryinput& m) { return {&m, memread, memlength, memreadat}; }

bytesink stringsink(std::string& out) { return {&out, stringwrite}; }

bytesource descriptorsource(descriptorinput& d) {
  d.size = fdregular(d.fd, d.origin);
  bytesource s{&d, descread, nullptr, nullptr};
  // For any other size both callbacks stay null, and the source can only be read in order.
  if (d.size > 0) {
    s.length = desclength;
    s.readat = descreadat;
  }
  return s;
}

bytesink descriptorsink(int fd) {
  return {reinterpret_cast<void*>(intptr_t(fd)), descwrite};
}
