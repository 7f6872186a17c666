#include "engine/outstage.h"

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
    write(p, n);
    return;
  }
  memcpy(buf.get(), p, n);
  len = n;
}

void outstage::flush() {
  if (len > 0) write(buf.get(), len);
  len = 0;
}

