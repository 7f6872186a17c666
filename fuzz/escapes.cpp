/*
 * Walks a text escape by escape, leaving the digits to calcposnum, and keeps inputs in two memory
 * files reused between calls.
 */
#include "fuzz/escapes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/notation.h"

bool legalescapes(const unsigned char* text, size_t len) {
  const unsigned char* p = text;
  const unsigned char* end = text + len;
  while (p < end) {
    if (*p++ != '\\') continue;
    // strchr also matches its string's terminating NUL, so a zero byte is ruled out separately.
    if (p < end && *p != '\0' && strchr("abfnrtv'\"\\/?O", *p)) {
      p++;
      continue;
    }
    // Without a letter, as in \101, the digits are octal and start at p.
    uint32_t digits = 3;
    uint16_t base = 8;
    if (p < end && strchr("xXhH", *p) && *p != '\0') {
      digits = 2;
      base = 16;
      p++;
    } else if (p < end && (*p == 'd' || *p == 'D')) {
      base = 10;
      p++;
    } else if (p < end && *p == 'o') {
      p++;
    }
    // Near the end fewer digits remain: a final \x4 gives n = 1.
    size_t n = std::min<size_t>(digits, size_t(end - p));
    calcposnum(p, p + n, uint32_t(n), base);
    if (errflag & 1) return false;
    p += n;
  }
  return true;
}

const char* scratchfile(int slot, const std::string& bytes) {
  static int fds[2] = {-1, -1};
  static char names[2][64];
  int& fd = fds[slot];
  if (fd < 0) {
    fd = memfd_create("mutar-fuzz", 0);
    if (fd < 0) abort();
    snprintf(names[slot], sizeof names[slot], "/proc/self/fd/%d", fd);
  }
  // Without truncation, a shorter input would keep the tail of a longer earlier one.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
    abort();
  return names[slot];
}
