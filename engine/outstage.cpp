#include "engine/outstage.h"

#include "common/msg.h"
#include "platform/platform.h"

namespace {

// Each thread of a split run has a stage of its own; a failure is handed
// the stage of the thread that fails.
thread_local outstage* livestage = nullptr;
thread_local bool privatestages = false;

void writelivestage() {
  if (!livestage) return;
  outstage& s = *livestage;
  if (s.len > 0) swrite(s.out, s.buf.get(), s.len);
  s.len = 0;
}

}  // namespace

outstage::outstage(stream* s) : out(s) {
  if (privatestages) return;
  livestage = this;
  // Set once, by the first stage: the threads of a split run only read it.
  if (writestaged != writelivestage) writestaged = writelivestage;
}

outstage::~outstage() {
  if (livestage == this) livestage = nullptr;
}

void stagesprivate() { privatestages = true; }

void outstage::putlarge(const unsigned char* p, size_t n) {
  // The stage is filled to the brim before it goes: a full stage is as
  // large as the stream's buffer, and a write of that size passes the
  // buffer by instead of being copied into it.
  size_t room = size - len;
  memcpy(buf.get() + len, p, room);
  len = size;
  p += room;
  n -= room;
  flush();
  if (n >= size) {
    if (!swrite(out, p, n)) ioabort();
    return;
  }
  memcpy(buf.get(), p, n);
  len = n;
}

void outstage::flush() {
  if (len > 0 && !swrite(out, buf.get(), len)) ioabort();
  len = 0;
}

