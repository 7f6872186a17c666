// Split runs of a stream: whether its parts read apart, and a positioned
// read of it, as the run shell hands it to the engines.
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/streamimpl.h"

int64_t spartsize(stream* s) {
  if (!s->byname || !s->reading || s->textmode || s->pos < s->len || s->eof) return -1;
  if (s->backing) return s->backing->length();
  int64_t n = slength(s);
  // slength gives 0 for a terminal; a file of 0 bytes has no parts either.
  return n > 0 ? n : -1;
}

int64_t sreadat(stream* file, uint64_t pos, unsigned char* p, size_t n) {
  if (file->backing) return int64_t(file->backing->readat(pos, p, n));
  ssize_t r;
  do r = pread(file->fd, p, n, off_t(pos));
  while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : int64_t(r);
}
