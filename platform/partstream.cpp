// Split runs of a stream: whether its parts read apart, and a positioned
// read of it, as the run shell hands it to the engines; whether its bytes
// are written apart, and the positioned writes.
#include <fcntl.h>
#include <sys/stat.h>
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

int64_t swritesapart(stream* s) {
  if (!s->byname || s->reading || s->textmode || s->err || !sflush(s)) return -1;
  if (s->backing) return s->backing->writesapart();
  struct stat st;
  if (fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int flags = fcntl(s->fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND)) return -1;
  const off_t at = lseek(s->fd, 0, SEEK_CUR);
  return at < s->origin ? -1 : int64_t(at) - s->origin;
}

size_t swriteat(stream* s, uint64_t pos, const unsigned char* p, size_t n) {
  if (s->backing) return s->backing->writeat(pos, p, n);
  size_t done = 0;
  while (done < n) {
    const ssize_t k = pwrite(s->fd, p + done, n - done, off_t(uint64_t(s->origin) + pos + done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += size_t(k);
  }
  return done;
}

bool sendat(stream* s, uint64_t pos) {
  if (s->backing) return s->backing->endat(pos);
  const off_t at = off_t(uint64_t(s->origin) + pos);
  return ftruncate(s->fd, at) == 0 && lseek(s->fd, at, SEEK_SET) == at;
}
