// What the file system says about names and open streams: whether a name
// is taken, how long an open file is, whether two are the same file. Only
// metadata is asked for; nothing is read or written, and nothing but the
// terminal (for "con") is opened, and closed again at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptors.h"
#include "platform/platform.h"
#include "platform/streamimpl.h"

bool spresent(const char* name) {
  // /dev/tty is always listed; without a terminal it does not open, and
  // "con" is then as absent as a missing file.
  if (iscon(name)) {
    int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }
  // /dev/stdout is listed even while descriptor 1 is closed.
  int n = fdname(name);
  if (n >= 0) return inherited(n);
  struct stat st;
  return lstat(name, &st) == 0;
}

int64_t slength(stream* s) {
  struct stat st;
  if (s->backing) return s->backing->length();
  if (s->dead || fstat(s->fd, &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return st.st_size > s->origin ? int64_t(st.st_size) - s->origin : 0;
  // The console is the one device whose length reads as 0; a pipe, a FIFO,
  // a socket or another device has no length that can be known.
  return isatty(s->fd) ? 0 : -1;
}

bool sterminal(stream* s) { return !s->backing && !s->dead && isatty(s->fd); }

namespace {
bool sameregular(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

bool samefile(stream* s, const char* path) {
  struct stat a, b;
  if (s->dead || fstat(s->fd, &a) != 0) return false;
  if (iscon(path)) return false;
  int n = fdname(path);
  if (n >= 0 ? !inherited(n) || fstat(n, &b) != 0 : stat(path, &b) != 0) return false;
  return sameregular(a, b);
}

bool samefile(stream* x, stream* y) {
  struct stat a, b;
  if (x->dead || y->dead || fstat(x->fd, &a) != 0 || fstat(y->fd, &b) != 0) return false;
  return sameregular(a, b);
}

bool isfolder(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t filesize(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}
