// The tests' streams over memory: a stream record like any other, whose
// backing holds the bytes in place of a descriptor.
#include "platform/memstream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/streamimpl.h"

namespace {

struct memorybacking : streambacking {
  std::string bytes;
  size_t readpos = 0;
  bool apart = false;      // writes apart, as a regular file opened by name
  size_t room = SIZE_MAX;  // bytes past it cannot be written, as past a full disk
  std::mutex m;            // for the threads that write apart

  size_t read(unsigned char* p, size_t n) override {
    size_t k = std::min(n, bytes.size() - readpos);
    memcpy(p, bytes.data() + readpos, k);
    readpos += k;
    return k;
  }
  bool write(const unsigned char* p, size_t n) override {
    std::lock_guard lock(m);
    const size_t k = bytes.size() < room ? std::min(n, room - bytes.size()) : 0;
    bytes.append(reinterpret_cast<const char*>(p), k);
    return k == n;
  }
  int64_t writesapart() override { return apart ? int64_t(bytes.size()) : -1; }
  size_t writeat(uint64_t pos, const unsigned char* p, size_t n) override {
    std::lock_guard lock(m);
    const size_t k = pos < room ? size_t(std::min<uint64_t>(n, room - pos)) : 0;
    if (bytes.size() < pos + k) bytes.resize(pos + k);
    memcpy(bytes.data() + pos, p, k);
    return k;
  }
  bool endat(uint64_t pos) override {
    std::lock_guard lock(m);
    bytes.resize(pos);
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
  s->byname = true;
  ssetbuf(s, bufsize);
  return s;
}

stream* smemoryout(size_t bufsize, bool apart, size_t room) {
  stream* s = new stream;
  auto backing = std::make_unique<memorybacking>();
  backing->apart = apart;
  backing->room = room;
  s->backing = std::move(backing);
  s->byname = apart;
  ssetbuf(s, bufsize);
  return s;
}

std::string smemorybytes(stream* s) {
  sflush(s);
  return static_cast<memorybacking*>(s->backing.get())->bytes;
}

void sfree(stream* s) { delete s; }
