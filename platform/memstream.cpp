// The tests' streams over memory: a stream record like any other, whose
// backing holds the bytes in place of a descriptor.
#include "platform/memstream.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/streamimpl.h"

namespace {

struct memorybacking : streambacking {
  std::string bytes;
  size_t readpos = 0;

  size_t read(unsigned char* p, size_t n) override {
    size_t k = std::min(n, bytes.size() - readpos);
    memcpy(p, bytes.data() + readpos, k);
    readpos += k;
    return k;
  }
  bool write(const unsigned char* p, size_t n) override {
    bytes.append(reinterpret_cast<const char*>(p), n);
    return true;
  }
  int64_t length() override { return int64_t(bytes.size()); }
  size_t readat(uint64_t at, unsigned char* p, size_t n) override {
    if (at >= bytes.size()) return 0;
    size_t k = std::min<uint64_t>(n, bytes.size() - at);
    memcpy(p, bytes.data() + at, k);
    return k;
  }
};

}  // namespace

stream* smemory(const std::string& bytes, size_t bufsize) {
  stream* s = new stream;
  auto backing = std::make_unique<memorybacking>();
  backing->bytes = bytes;
  s->backing = std::move(backing);
  s->reading = true;
  // Without byname, spartsize would return -1 for this stream.
  s->byname = true;
  ssetbuf(s, bufsize);
  return s;
}

stream* smemoryout(size_t bufsize) {
  stream* s = new stream;
  s->backing = std::make_unique<memorybacking>();
  ssetbuf(s, bufsize);
  return s;
}

std::string smemorybytes(stream* s) {
  // Bytes still in the stream's buffer reach the backing only through this flush.
  sflush(s);
  return static_cast<memorybacking*>(s->backing.get())->bytes;
}

// Nothing is flushed here, so output still buffered is dropped.
void sfree(stream* s) { delete s; }
