// File names that stand for descriptors. Reopening /dev/stdout or
// /dev/fd/N gives a new open file with a position of its own (and, for
// "wb", empties it), so bytes a shell wrote around the run are overwritten
// or lost; the exact names are therefore taken as the descriptor they
// name, as the shell set it up. Other spellings of the same file
// (/dev/./stdin, a link to it) go to the file system as any name does.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/streamimpl.h"

namespace {

// The number after prefix when name is prefix and a decimal number with
// no leading zero, as the system spells descriptor entries; else -1.
int numberafter(const char* name, const char* prefix) {
  size_t n = strlen(prefix);
  if (strncmp(name, prefix, n) != 0) return -1;
  const char* p = name + n;
  if (*p == '\0' || (p[0] == '0' && p[1] != '\0')) return -1;
  long v = 0;
  for (; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return -1;
  }
  return int(v);
}

}  // namespace

int fdname(const char* name) {
  const char* const stdnames[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int i = 0; i < 3; i++)
    if (strcmp(name, stdnames[i]) == 0) return i;
  int n = numberafter(name, "/dev/fd/");
  return n >= 0 ? n : numberafter(name, "/proc/self/fd/");
}

bool inherited(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

int nameopen(const char* name, const char* mode, int64_t& origin) {
  bool reading = mode[0] == 'r';
  origin = 0;
  const char* path = iscon(name) ? "/dev/tty" : name;
  if (*path == '\0') return -1;
  int n = fdname(path);
  if (n >= 0) {
    int access = inherited(n) ? fcntl(n, F_GETFL) & O_ACCMODE : -1;
    if (access < 0 || strchr(mode, 'x')) return -1;
    if (access == (reading ? O_WRONLY : O_RDONLY)) return -1;
    off_t at = lseek(n, 0, SEEK_CUR);
    origin = at > 0 ? int64_t(at) : 0;
    return fcntl(n, F_DUPFD_CLOEXEC, 3);
  }
  int flags;
  if (reading)
    flags = O_RDONLY;
  else if (mode[0] == 'w')
    flags = O_WRONLY | O_CREAT | O_TRUNC | (strchr(mode, 'x') ? O_EXCL : 0);
  else
    flags = O_WRONLY | O_CREAT | O_APPEND;
  return ownfd(open(path, flags | O_CLOEXEC, 0666));
}

int ownfd(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}
