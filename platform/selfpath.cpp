// The running program's own executable, for reading the help block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/platform.h"
#include "platform/streamimpl.h"

namespace {

bool isexecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string pathsearch(const char* argv0, const char* pathvar) {
  if (!argv0) return "";
  if (strchr(argv0, '/') || !pathvar || *argv0 == '\0') return argv0;
  // The entries in order, as the shell tried them; the first that holds an
  // executable regular file of that name is the one that ran.
  const char* entry = pathvar;
  for (;;) {
    const char* end = strchrnul(entry, ':');
    std::string dir(entry, size_t(end - entry));
    std::string path = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
    if (isexecutable(path)) return path;
    if (*end == '\0') return argv0;
    entry = end + 1;
  }
}

std::string selfpath(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, size_t(n));
  return pathsearch(argv0, getenv("PATH"));
}

stream* sopenself(const char* path) {
  // Opened without waiting: where /proc is hidden the path comes from
  // argv[0], which may name a FIFO whose open would wait for a writer.
  int fd = ownfd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fdstream(fd, "rb");
}
