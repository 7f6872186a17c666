/*
 * Stateless wrappers over POSIX descriptor calls, in which a read, write or open interrupted by a
 * signal is retried instead of reported as a failure.
 */
#include "platform/fdio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int64_t fdread(int fd, unsigned char* p, size_t n) {
  ssize_t r;
  do r = read(fd, p, n);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : int64_t(r);
}

int64_t fdreadat(int fd, uint64_t pos, unsigned char* p, size_t n) {
  ssize_t r;
  do r = pread(fd, p, n, off_t(pos));
  while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : int64_t(r);
}

bool fdwrite(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure, or the loop could spin forever.
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

int64_t fdregular(int fd, int64_t& origin) {
  struct stat st;
  origin = -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  off_t at = lseek(fd, 0, SEEK_CUR);
  // A position past the end would make the count negative. At 40 in a 100-byte file, origin
  // becomes 40 and the result 60.
  if (at < 0 || at > st.st_size) return -1;
  origin = int64_t(at);
  return int64_t(st.st_size - at);
}

int fdopenread(const char* path) {
  int fd;
  do fd = open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  // A folder opens for reading but has no bytes to give: refused here, so
  // that no output is made for it.
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    // Set after the close, which may itself change errno.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int fdcreate(const char* path) {
  int fd;
  do fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool fdsamefile(int fd, const char* path) {
  struct stat a, b;
  // stat follows symbolic links, so a link to the open file matches too.
  return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Not retried on EINTR: Linux has already freed the number, which another thread may have reused.
bool fdclose(int fd) { return close(fd) == 0 || errno == EINTR; }
