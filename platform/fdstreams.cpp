// Byte streams over POSIX descriptors with the text-mode rules of the
// programs' home platform. Reads and writes go through one buffer per
// stream, in large blocks; a read larger than the buffer bypasses it.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/descriptors.h"
#include "platform/platform.h"
#include "platform/streamimpl.h"
#include "simd/textmode.h"

namespace {

const size_t defaultbuf = 64 * 1024;

stream stdstream(int fd, bool reading) {
  stream s;
  s.fd = fd;
  s.reading = reading;
  s.textmode = true;
  s.isstd = true;
  return s;
}

// Usable before platforminit, unbuffered until it runs.
stream stdstreams[3] = {stdstream(0, true), stdstream(1, false), stdstream(2, false)};
// Every stream opened by name and not closed: the outputs are written out
// at exit, and the process exit closes them all. Files rewritten in place
// open and close streams on several threads at once.
std::vector<stream*> openstreams;
std::mutex openlock;

bool rawwrite(stream* s, const unsigned char* p, size_t n) {
  if (s->dead) return false;
  if (s->backing) return s->backing->write(p, n);
  while (n > 0) {
    ssize_t k = write(s->fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= size_t(k);
  }
  return true;
}

// Writes out the len bytes pending in stage.
bool flushfrom(stream* s, const unsigned char* stage) {
  if (s->reading || s->len == 0) return !s->err;
  bool ok = rawwrite(s, stage, s->len);
  s->len = 0;
  if (!ok) s->err = true;
  return !s->err;
}

bool flushpending(stream* s) { return flushfrom(s, s->buf.get()); }

// Fills p with up to n bytes from the descriptor, after text filtering;
// 0 at the end of the data or on error.
size_t rawread(stream* s, unsigned char* p, size_t n) {
  while (!s->eof && !s->err) {
    if (s->dead) {
      s->err = true;
      break;
    }
    ssize_t k = s->backing ? ssize_t(s->backing->read(p, n)) : read(s->fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      s->err = true;
      break;
    }
    if (k == 0) {
      s->eof = true;
      break;
    }
    size_t got = size_t(k);
    if (s->textmode) {
      bool ended;
      size_t raw = got;
      got = textcompact(p, got, ended, s->kernel);
      if (ended) {
        // Compacting copies bytes from before the mark, none of them a 0x1A,
        // and writes nothing past it: the first 0x1A from got on is the
        // mark as read.
        const void* mark = memchr(p + got, 0x1A, raw - got);
        s->eof = s->marked = true;
        s->pastmark = static_cast<const unsigned char*>(mark) + 1 < p + raw;
      }
    }
    if (got > 0) return got;
  }
  return 0;
}

void flushall() {
  std::lock_guard<std::mutex> hold(openlock);
  for (stream* s : openstreams) flushpending(s);
  flushpending(&stdstreams[1]);
  flushpending(&stdstreams[2]);
}

void initstd(int fd, size_t size) {
  stream* s = &stdstreams[fd];
  // Left closed: the program's own files go above 2 (ownfd), so a name
  // that refers to a closed standard descriptor fails to open.
  if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) s->dead = true;
  s->kernel = pickkernel();
  ssetbuf(s, size);
}

}  // namespace

void platforminit() {
  initstd(0, defaultbuf);
  initstd(1, defaultbuf);
  initstd(2, 0);
  atexit(flushall);
#ifdef M_TRIM_THRESHOLD
  // A run over many files takes and frees the engines' blocks once a file,
  // on every thread; handed back to the system each time, their pages
  // would be faulted in anew for the next file (a tenth of the time of a
  // small file). Kept, they stay within the few MB per thread of a run.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

void stdbinary() {
  for (stream& s : stdstreams) s.textmode = false;
}

stream* stdinput() { return &stdstreams[0]; }
stream* stdoutput() { return &stdstreams[1]; }
stream* stderror() { return &stdstreams[2]; }

stream* sopen(const char* name, const char* mode) {
  int64_t origin;
  int fd = nameopen(name, mode, origin);
  if (fd < 0) return nullptr;
  stream* s = fdstream(fd, mode);
  s->origin = origin;
  s->byname = fdname(name) < 0 && !iscon(name);
  return s;
}

stream* sopenfile(const char* name) {
  int fd = ownfd(open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (fd < 0) return nullptr;
  stream* s = fdstream(fd, "rb");
  s->byname = true;
  return s;
}

stream* fdstream(int fd, const char* mode) {
  stream* s = new stream;
  s->fd = fd;
  s->reading = mode[0] == 'r';
  s->textmode = mode[1] == 't';
  s->kernel = pickkernel();
  ssetbuf(s, defaultbuf);
  std::lock_guard<std::mutex> hold(openlock);
  openstreams.push_back(s);
  return s;
}

bool sclose(stream* s) {
  bool ok = flushpending(s);
  if (s->isstd) return ok;
  {
    std::lock_guard<std::mutex> hold(openlock);
    for (size_t i = 0; i < openstreams.size(); i++)
      if (openstreams[i] == s) openstreams.erase(openstreams.begin() + long(i));
  }
  if (s->fd >= 0 && close(s->fd) != 0 && !s->reading) ok = false;
  delete s;
  return ok;
}

size_t sread(stream* s, unsigned char* dst, size_t n) {
  size_t done = 0;
  if (s->pos < s->len) {
    size_t k = std::min(n, s->len - s->pos);
    memcpy(dst, s->buf.get() + s->pos, k);
    s->pos += k;
    done = k;
  }
  while (done < n && !s->eof && !s->err) {
    if (n - done >= std::max<size_t>(s->bufsize, 1)) {
      done += rawread(s, dst + done, n - done);
      break;
    }
    s->pos = 0;
    s->len = rawread(s, s->buf.get(), s->bufsize);
    if (s->len == 0) break;
    size_t k = std::min(n - done, s->len);
    memcpy(dst + done, s->buf.get(), k);
    s->pos = k;
    done += k;
    break;  // hand back what arrived rather than wait for more
  }
  return done;
}

int sgetc(stream* s) {
  if (s->pos < s->len) return s->buf[s->pos++];
  unsigned char c;
  return sread(s, &c, 1) == 1 ? c : -1;
}

bool swrite(stream* s, const unsigned char* src, size_t n) {
  if (s->err) return false;
  // A binary write at least as large as the buffer skips the copy into it.
  if (!s->textmode && (s->bufsize == 0 || (n >= s->bufsize && flushpending(s)))) {
    if (!rawwrite(s, src, n)) s->err = true;
    return !s->err;
  }
  // An unbuffered text-mode stream (standard error) stages on the stack, so
  // that a message still goes out when no memory is left. A text-mode
  // stream grows each LF to two bytes, so it takes no more than half the
  // free room of the stage at a time.
  unsigned char local[1024 + 2];
  unsigned char* stage = s->bufsize == 0 ? local : s->buf.get();
  size_t room = s->bufsize == 0 ? sizeof local - 2 : s->bufsize;
  const unsigned char* end = src + n;
  while (src < end) {
    if (s->textmode) {
      size_t k = std::min(size_t(end - src), (room + 2 - s->len) / 2);
      s->len += textexpand(src, k, stage + s->len, s->kernel);
      src += k;
    } else {
      size_t k = std::min(size_t(end - src), room - s->len);
      memcpy(stage + s->len, src, k);
      s->len += k;
      src += k;
    }
    if (s->len >= room && !flushfrom(s, stage)) return false;
  }
  if (s->bufsize == 0) return flushfrom(s, stage);
  return !s->err;
}

bool sprint(stream* s, const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return false;
  if (size_t(n) < sizeof small)
    return swrite(s, reinterpret_cast<unsigned char*>(small), size_t(n));
  std::vector<char> big(size_t(n) + 1);
  va_start(ap, fmt);
  vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  return swrite(s, reinterpret_cast<unsigned char*>(big.data()), size_t(n));
}

bool sflush(stream* s) { return flushpending(s); }

bool serror(stream* s) { return s->err; }

bool ssetbuf(stream* s, size_t size) {
  if (!flushpending(s) && !s->reading) return false;
  if (s->reading && s->pos < s->len) {
    // Keep bytes already read ahead; the buffer only grows here.
    size = std::max(size, s->len);
  }
  // The memory is taken now, so that a failure shows here, but filled only
  // when a read or write first goes through it: large transfers bypass it.
  if (size > 0 && size + 2 > s->bufcap) {
    auto* bigger = static_cast<unsigned char*>(realloc(s->buf.get(), size + 2));
    if (!bigger) return false;
    (void)s->buf.release();
    s->buf.reset(bigger);
    s->bufcap = size + 2;
  }
  s->bufsize = size;
  return true;
}

bool spastmark(stream* s) {
  if (!s->marked || s->pastmark) return s->pastmark;
  if (s->backing || s->dead) return false;
  struct stat st;
  if (fstat(s->fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return lseek(s->fd, 0, SEEK_CUR) < st.st_size;
  // Anything else is asked only whether bytes wait already: a terminal
  // or a writer that waits for our output must not hold the run.
  pollfd p{s->fd, POLLIN, 0};
  int waiting = 0;
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && ioctl(s->fd, FIONREAD, &waiting) == 0 &&
         waiting > 0;
}

bool sseek(stream* s, uint64_t offset) {
  s->pos = s->len = 0;
  if (s->dead || offset > uint64_t(INT64_MAX) || lseek(s->fd, off_t(offset), SEEK_SET) < 0) {
    s->eof = true;
    return false;
  }
  s->eof = false;
  return true;
}
