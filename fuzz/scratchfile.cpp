#include "fuzz/scratchfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

const char* scratchfile(int slot, const std::string& bytes) {
  static int fds[2] = {-1, -1};
  static char names[2][64];
  int& fd = fds[slot];
  if (fd < 0) {
    fd = memfd_create("mutar-fuzz", 0);
    if (fd < 0) abort();
    snprintf(names[slot], sizeof names[slot], "/proc/self/fd/%d", fd);
  }
  // The name stands for the descriptor itself, whose position a read
  // through it moves: each input starts it at 0 again.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    abort();
  return names[slot];
}
