// Each folder below the root is opened relative to its parent's descriptor
// and never through a link, so a folder swapped for a link while the walk
// runs is not followed.
#include "platform/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/descriptors.h"

namespace {

struct entry {
  std::string name;
  bool folder;
};

struct level {
  DIR* dir = nullptr;
  std::string path;  // with a "/" at its end
  std::vector<entry> entries;
  size_t next = 0;
};

// Reads the folder whole and sorts it; false when a read fails.
bool readlevel(level& l) {
  int fd = dirfd(l.dir);
  errno = 0;
  while (dirent* d = readdir(l.dir)) {
    if (d->d_name[0] == '.') continue;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG) l.entries.push_back({d->d_name, type == DT_DIR});
  }
  if (errno != 0) return false;
  std::sort(l.entries.begin(), l.entries.end(),
            [](const entry& a, const entry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

struct folderwalk {
  std::vector<level> levels;
};

namespace {

bool enter(folderwalk* w, int fd, const std::string& path) {
  level l;
  l.dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!l.dir) {
    if (fd >= 0) close(fd);
    return false;
  }
  l.path = path.empty() || path.back() == '/' ? path : path + "/";
  if (!readlevel(l)) {
    closedir(l.dir);
    return false;
  }
  w->levels.push_back(std::move(l));
  return true;
}

}  // namespace

folderwalk* walkstart(const char* root) {
  folderwalk* w = new folderwalk;
  if (!enter(w, ownfd(open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC)), root)) {
    delete w;
    return nullptr;
  }
  return w;
}

walkstep walknext(folderwalk* w, std::string& path) {
  while (!w->levels.empty()) {
    level& top = w->levels.back();
    if (top.next == top.entries.size()) {
      closedir(top.dir);
      w->levels.pop_back();
      continue;
    }
    const entry& e = top.entries[top.next++];
    path = top.path + e.name;
    if (!e.folder) return walkfile;
    int fd =
        openat(dirfd(top.dir), e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!enter(w, ownfd(fd), path)) return walkunreadable;
  }
  return walkend;
}

void walkclose(folderwalk* w) {
  for (level& l : w->levels) closedir(l.dir);
  delete w;
}
