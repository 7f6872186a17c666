// Streams for split runs: a part of a file read by positioned reads, and a
// sink that hands what is written to the caller. Both are stream records
// with a backing in place of a descriptor, so the engines read and write
// them as any other stream.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "platform/streamimpl.h"

namespace {

struct partbacking : streambacking {
  stream* file;
  uint64_t at, to;
  bool& failed;
  bool& shrunk;

  partbacking(stream* file, uint64_t from, uint64_t to, bool& failed, bool& shrunk)
      : file(file), at(from), to(to), failed(failed), shrunk(shrunk) {}

  size_t read(unsigned char* p, size_t n) override {
    if (at >= to || failed || shrunk) return 0;
    if (n > to - at) n = size_t(to - at);
    size_t k;
    if (file->backing) {
      k = file->backing->readat(at, p, n);
    } else {
      ssize_t r;
      do r = pread(file->fd, p, n, off_t(at));
      while (r < 0 && errno == EINTR);
      if (r < 0) {
        failed = true;
        return 0;
      }
      k = size_t(r);
    }
    // Nothing read before a planned end: the file has shrunk since its
    // length was taken.
    if (k == 0 && to != UINT64_MAX) shrunk = true;
    at += k;
    return k;
  }
  void write(const unsigned char*, size_t) override {}
  void rewind() override {}
  int64_t length() override { return -1; }
};

struct sinkbacking : streambacking {
  void (*put)(void*, const unsigned char*, size_t);
  void* context;

  size_t read(unsigned char*, size_t) override { return 0; }
  void write(const unsigned char* p, size_t n) override { put(context, p, n); }
  void rewind() override {}
  int64_t length() override { return -1; }
};

}  // namespace

int64_t spartsize(stream* s) {
  if (!s->byname || !s->reading || s->textmode || s->pos < s->len || s->eof) return -1;
  if (s->backing) return s->backing->length();
  int64_t n = slength(s);
  // slength gives 0 for a terminal; a file of 0 bytes has no parts either.
  return n > 0 ? n : -1;
}

stream* spart(stream* file, uint64_t from, uint64_t to, bool& failed, bool& shrunk) {
  stream* s = new stream;
  s->reading = true;
  s->backing = std::make_unique<partbacking>(file, from, to, failed, shrunk);
  return s;
}

stream* ssink(void (*put)(void*, const unsigned char*, size_t), void* context) {
  stream* s = new stream;
  auto b = std::make_unique<sinkbacking>();
  b->put = put;
  b->context = context;
  s->backing = std::move(b);
  return s;
}
