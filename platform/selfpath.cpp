// The running program's own executable, for reading the help block.
#include <unistd.h>

#include "platform/platform.h"

std::string selfpath(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, size_t(n));
  return argv0 ? argv0 : "";
}
