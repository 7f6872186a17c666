// The in-place rewrite. Every step works relative to a descriptor of the
// file's folder, so that a folder renamed or replaced while a file is
// being rewritten cannot send the new content elsewhere.
//
// The output stream compares what the engine writes with the file's own
// bytes (read again by offset, from the page cache) until the first byte
// that differs: a file whose content stays the same is never written, and
// a file that changes late costs no copy through user space of what came
// before, which copy_file_range moves inside the kernel (or shares, on
// file systems that clone extents).
//
// Durability: the batch of a thread is made durable by a syncfs, which
// costs about what one fdatasync does, so that a thousand files cost a
// few syncs instead of a thousand, and the threads share the syncs;
// unnamed files are what lets a batch wait for its sync without leaving
// more than one named file per thread behind a kill -9 (bench/NOTES.md
// has the measurements, DESIGN.md the reasoning).
#include "platform/inplace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/fdio.h"
#include "platform/platform.h"
#include "platform/streamimpl.h"
#include "platform/tempfiles.h"
#include "platform/threads.h"

struct editfile {
  std::string leaf;
  int dirfd = -1;
  int infd = -1;    // owned by in until editfinish closes it
  struct stat was;  // the file as it was opened
  stream* in = nullptr;
  stream* out = nullptr;
  int newfd = -1;  // the new content, once it differs
  int slot = -1;   // the registry slot while the new file has a name
  uint64_t syncmark = 0;  // the syncs of its file system begun when it was written
  bool differs = false;
  bool pending = false;
  uint64_t written = 0;                   // bytes of new content so far
  std::unique_ptr<unsigned char[]> look;  // the file's bytes, read back to compare
};

namespace {

const size_t lookbytes = 64 * 1024;

// The pending files a thread holds at most: small batches let the syncs,
// the renames and the release of the old files of some threads overlap
// the reading and writing of the others (DESIGN.md).
const size_t mostheld = 64;

// The syncs of one file system, shared by the threads: a thread whose
// files must be durable waits for a syncfs begun after they were written,
// and starts one when none is under way, so that the batches of all
// threads share their syncs instead of queueing one each.
struct fssyncs {
  dev_t dev;
  uint64_t begun = 0;   // syncs begun, numbered from 1
  uint64_t ended = 0;   // the number of the latest that ended
  uint64_t failed = 0;  // the number of the latest that failed
  bool running = false;
};

struct syncstate {
  std::mutex lock;
  std::condition_variable done;
  std::deque<fssyncs> filesystems;  // deque: its elements stay where they are
};

// Made on first use, by a run in place only, and never destroyed: a thread
// may still wait on it while the process exits.
syncstate& syncs() {
  static syncstate& s = *new syncstate;
  return s;
}

fssyncs& syncsof(dev_t dev) {
  for (fssyncs& f : syncs().filesystems)
    if (f.dev == dev) return f;
  syncs().filesystems.push_back(fssyncs{dev});
  return syncs().filesystems.back();
}

uint64_t syncmark(dev_t dev) {
  std::lock_guard<std::mutex> hold(syncs().lock);
  return syncsof(dev).begun;
}

// True once a syncfs of fd's file system begun after mark has ended, and
// none begun after mark failed.
bool syncedsince(int fd, dev_t dev, uint64_t mark) {
  syncstate& syncing = syncs();
  std::unique_lock<std::mutex> hold(syncing.lock);
  fssyncs& f = syncsof(dev);
  while (f.ended <= mark) {
    if (f.running) {
      syncing.done.wait(hold);
      continue;
    }
    uint64_t k = ++f.begun;
    f.running = true;
    hold.unlock();
    bool ok = syncfs(fd) == 0;
    hold.lock();
    f.ended = k;
    if (!ok) f.failed = k;
    f.running = false;
    syncing.done.notify_all();
  }
  return f.failed <= mark;
}

// The old files that were replaced, let go on threads of their own: the
// last close of a replaced file frees its space, which on a file system
// that discards freed blocks waits for the device, and the rewrite need
// not wait with it.
const size_t releasethreads = 64;
const size_t releasequeue = 256;

struct releasers {
  std::mutex lock;
  std::condition_variable more, room;
  std::deque<int> fds;
  std::vector<workerthread*> threads;
  bool ending = false;
};

// Made on first use and never destroyed, as the syncs' state.
releasers& releasestate() {
  static releasers& r = *new releasers;
  return r;
}

void releaseloop(void*) {
  releasers& releasing = releasestate();
  std::unique_lock<std::mutex> hold(releasing.lock);
  for (;;) {
    releasing.more.wait(hold, [&] { return releasing.ending || !releasing.fds.empty(); });
    if (releasing.fds.empty()) return;
    int fd = releasing.fds.front();
    releasing.fds.pop_front();
    releasing.room.notify_one();
    hold.unlock();
    close(fd);
    hold.lock();
  }
}

void releaselater(int fd) {
  releasers& releasing = releasestate();
  std::unique_lock<std::mutex> hold(releasing.lock);
  if (releasing.threads.size() < releasethreads && releasing.fds.size() >= releasing.threads.size())
    if (workerthread* t = startthread(releaseloop, nullptr)) releasing.threads.push_back(t);
  if (releasing.threads.empty()) {
    hold.unlock();
    close(fd);
    return;
  }
  releasing.room.wait(hold, [&] { return releasing.fds.size() < releasequeue; });
  releasing.fds.push_back(fd);
  releasing.more.notify_one();
}

bool samestate(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file's first n bytes into the new file.
bool copyprefix(editfile* e, uint64_t n) {
  loff_t from = 0;
  while (uint64_t(from) < n) {
    ssize_t k = copy_file_range(e->infd, &from, e->newfd, nullptr, size_t(n - uint64_t(from)), 0);
    if (k > 0) continue;
    if (k < 0 && errno == EINTR) continue;
    if (k == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
      return false;
    // Where the kernel cannot copy between these files, through memory.
    while (uint64_t(from) < n) {
      int64_t r = fdreadat(e->infd, uint64_t(from), e->look.get(),
                           size_t(std::min<uint64_t>(lookbytes, n - uint64_t(from))));
      if (r <= 0 || !fdwrite(e->newfd, e->look.get(), size_t(r))) return false;
      from += r;
    }
  }
  return true;
}

// Unnamed files are linked in by /proc's name for their descriptor, or
// with CAP_DAC_READ_SEARCH by the descriptor alone.
bool canlinkunnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
  return can;
}

// Makes the new file and gives it the file's first n bytes.
bool startnew(editfile* e, uint64_t n) {
  e->newfd = -1;
  if (canlinkunnamed())
    e->newfd = ownfd(openat(e->dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (e->newfd < 0) {
    e->slot = tempcreate(e->dirfd, e->leaf.c_str(), e->newfd);
    if (e->slot < 0) return false;
    e->newfd = ownfd(e->newfd);
  }
  e->differs = true;
  return e->newfd >= 0 && copyprefix(e, n);
}

// How many of the n bytes at p repeat the file's bytes at e->written.
size_t samebytes(editfile* e, const unsigned char* p, size_t n) {
  size_t same = 0;
  while (same < n) {
    size_t want = std::min(lookbytes, n - same);
    int64_t r = fdreadat(e->infd, e->written + same, e->look.get(), want);
    if (r <= 0) return same;
    size_t k = size_t(r);
    const unsigned char* a = p + same;
    const unsigned char* b = e->look.get();
    size_t i = memcmp(a, b, k) == 0 ? k : 0;
    while (i < k && a[i] == b[i]) i++;
    same += i;
    if (i < k) return same;
  }
  return same;
}

bool put(editfile* e, const unsigned char* p, size_t n) {
  if (!e->differs) {
    size_t same = samebytes(e, p, n);
    e->written += same;
    if (same == n) return true;
    if (!startnew(e, e->written)) return false;
    p += same;
    n -= same;
  }
  if (!fdwrite(e->newfd, p, n)) return false;
  e->written += n;
  return true;
}

struct editbacking : streambacking {
  editfile* e;
  explicit editbacking(editfile* e) : e(e) {}
  size_t read(unsigned char*, size_t) override { return 0; }
  bool write(const unsigned char* p, size_t n) override { return put(e, p, n); }
  int64_t length() override { return -1; }
};

std::vector<char> xattrnames(int fd, bool& ok) {
  std::vector<char> names;
  for (;;) {
    ssize_t n = flistxattr(fd, nullptr, 0);
    if (n < 0) {
      // A file system without extended attributes has none to keep.
      ok = errno == ENOTSUP;
      return {};
    }
    names.resize(size_t(n));
    n = flistxattr(fd, names.data(), names.size());
    if (n >= 0) {
      names.resize(size_t(n));
      ok = true;
      return names;
    }
    if (errno != ERANGE) {
      ok = false;
      return {};
    }
  }
}

bool getattr(int fd, const char* name, std::vector<char>& value) {
  for (;;) {
    ssize_t n = fgetxattr(fd, name, nullptr, 0);
    if (n < 0) return false;
    value.resize(size_t(n));
    n = fgetxattr(fd, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(size_t(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool listed(const std::vector<char>& names, const char* name) {
  for (size_t i = 0; i < names.size(); i += strlen(names.data() + i) + 1)
    if (strcmp(names.data() + i, name) == 0) return true;
  return false;
}

// Gives the new file exactly the old one's extended attributes: those the
// folder gave it (a default ACL, a label) and the old one lacks go. An
// attribute that already holds the old value is not set again, so that a
// label the process may not set but already got passes.
bool copyattrs(int from, int to) {
  bool ok;
  std::vector<char> names = xattrnames(from, ok);
  if (!ok) return false;
  std::vector<char> have = xattrnames(to, ok);
  if (!ok) return false;
  std::vector<char> value, old;
  for (size_t i = 0; i < names.size(); i += strlen(names.data() + i) + 1) {
    const char* name = names.data() + i;
    if (!getattr(from, name, value)) return false;
    if (getattr(to, name, old) && old == value) continue;
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
  }
  for (size_t i = 0; i < have.size(); i += strlen(have.data() + i) + 1)
    if (!listed(names, have.data() + i) && fremovexattr(to, have.data() + i) != 0) return false;
  return true;
}

// The owner and group first: a change of owner clears the set-user-ID and
// set-group-ID bits and file capabilities, which the attributes and the
// mode then bring back. An owner the process may not give is left as it
// is, and then the group alone is tried.
editstatus copymeta(editfile* e) {
  if (fchown(e->newfd, e->was.st_uid, e->was.st_gid) != 0)
    fchown(e->newfd, uid_t(-1), e->was.st_gid);
  if (!copyattrs(e->infd, e->newfd)) return editattrsfailed;
  if (fchmod(e->newfd, e->was.st_mode & 07777) != 0) return editwritefailed;
  return editok;
}

void dropnew(editfile* e) {
  if (e->slot >= 0) tempremove(e->slot);
  if (e->newfd >= 0) close(e->newfd);
  e->slot = e->newfd = -1;
  e->pending = false;
}

// The folder of path and the name in it: a symbolic link followed first
// unless nofollowON.
bool splitpath(const char* name, bool nofollowON, std::string& dir, std::string& leaf) {
  std::string path = name;
  struct stat st;
  if (!nofollowON && lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(name, nullptr);
    if (!real) return false;
    path = real;
    free(real);
  }
  size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return !leaf.empty();
}

editstatus kindof(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return editfolder;
  if (!S_ISREG(st.st_mode)) return editnotregular;
  if (st.st_nlink > 1) return editlinked;
  return editok;
}

}  // namespace

editfile* editopen(const char* name, bool nofollowON, editstatus& why) {
  struct stat st;
  // Folders and devices are told by what the name leads to, before
  // anything is opened: opening a device may act on it.
  if ((nofollowON ? lstat(name, &st) : stat(name, &st)) != 0) {
    why = editmissing;
    return nullptr;
  }
  if ((why = kindof(st)) != editok) return nullptr;
  auto e = std::make_unique<editfile>();
  std::string dir;
  if (!splitpath(name, nofollowON, dir, e->leaf)) {
    why = editmissing;
    return nullptr;
  }
  e->dirfd = ownfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (e->dirfd < 0) e->dirfd = ownfd(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const char* leaf = e->leaf.c_str();
  why = editmissing;
  if (e->dirfd < 0 || fstatat(e->dirfd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    editclose(e.release());
    return nullptr;
  }
  why = kindof(st);
  if (why == editok && faccessat(e->dirfd, leaf, W_OK, AT_EACCESS) != 0) why = editreadonly;
  if (why == editok && faccessat(e->dirfd, ".", W_OK, AT_EACCESS) != 0) why = editfolderlocked;
  if (why == editok) {
    e->infd =
        ownfd(openat(e->dirfd, leaf, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (e->infd < 0) why = errno == ELOOP ? editnotregular : editmissing;
  }
  // The file opened must be the one looked at.
  if (why == editok &&
      (fstat(e->infd, &e->was) != 0 || e->was.st_ino != st.st_ino || e->was.st_dev != st.st_dev))
    why = editchanged;
  if (why != editok) {
    editclose(e.release());
    return nullptr;
  }
  fcntl(e->infd, F_SETFL, fcntl(e->infd, F_GETFL) & ~O_NONBLOCK);
  e->in = fdstream(e->infd, "rb");
  e->in->byname = true;
  e->look.reset(new unsigned char[lookbytes]);
  return e.release();
}

stream* editinput(editfile* e) { return e->in; }

stream* editoutput(editfile* e) {
  if (!e->out) {
    e->out = new stream;
    e->out->backing = std::make_unique<editbacking>(e);
    ssetbuf(e->out, 64 * 1024);
  }
  return e->out;
}

editstatus editfinish(editfile* e) {
  editstatus why = editok;
  if (e->out && !sclose(e->out)) why = editwritefailed;
  e->out = nullptr;
  // Output shorter than the file, its bytes a prefix: the end was cut.
  if (why == editok && !e->differs && e->written != uint64_t(e->was.st_size) &&
      !startnew(e, e->written))
    why = editwritefailed;
  struct stat now;
  if (why == editok && (fstat(e->infd, &now) != 0 || !samestate(now, e->was))) why = editchanged;
  if (why == editok && e->differs) why = copymeta(e);
  // The old file stays open until its replacement has its name, so that
  // its space is freed by the releasers, not by the rename.
  bool keep = why == editok && e->differs;
  if (keep) e->in->fd = -1;
  sclose(e->in);
  e->in = nullptr;
  if (!keep) e->infd = -1;
  e->look.reset();
  if (keep) {
    e->pending = true;
    e->syncmark = syncmark(e->was.st_dev);
  } else {
    dropnew(e);
  }
  return why;
}

bool editpending(const editfile* e) { return e->pending; }

bool editnamed(const editfile* e) { return e->pending && e->slot >= 0; }

void editcommit(editfile* const* batch, size_t n, const char* suffix, editstatus* results) {
  // Durable first, all of them: a shared syncfs for each file system that
  // holds unnamed files, begun after the last of them was written, and an
  // fdatasync for each named one.
  struct fsneed {
    dev_t dev;
    int fd;
    uint64_t mark;
    bool ok;
  };
  std::vector<fsneed> needs;
  for (size_t i = 0; i < n; i++) {
    editfile* e = batch[i];
    results[i] = editok;
    if (!e->pending) continue;
    if (e->slot >= 0) {
      if (fdatasync(e->newfd) != 0) results[i] = editwritefailed;
      continue;
    }
    auto at = std::find_if(needs.begin(), needs.end(),
                           [&](const fsneed& f) { return f.dev == e->was.st_dev; });
    if (at == needs.end())
      needs.push_back({e->was.st_dev, e->newfd, e->syncmark, true});
    else
      at->mark = std::max(at->mark, e->syncmark);
  }
  for (fsneed& f : needs) f.ok = syncedsince(f.fd, f.dev, f.mark);
  for (size_t i = 0; i < n; i++) {
    editfile* e = batch[i];
    if (!e->pending || e->slot >= 0) continue;
    for (const fsneed& f : needs)
      if (f.dev == e->was.st_dev && !f.ok) results[i] = editwritefailed;
  }
  for (size_t i = 0; i < n; i++) {
    editfile* e = batch[i];
    if (!e->pending) continue;
    const char* leaf = e->leaf.c_str();
    struct stat now;
    editstatus& why = results[i];
    if (why == editok &&
        (fstatat(e->dirfd, leaf, &now, AT_SYMLINK_NOFOLLOW) != 0 || !samestate(now, e->was)))
      why = editchanged;
    if (why == editok && e->slot < 0) {
      e->slot = tempcreate(e->dirfd, leaf, e->newfd);
      if (e->slot < 0) why = errno == EINTR ? editinterrupted : editwritefailed;
    }
    std::string backup = suffix ? e->leaf + suffix : "";
    bool backedup = false;
    if (why == editok && suffix) {
      if ((unlinkat(e->dirfd, backup.c_str(), 0) != 0 && errno != ENOENT) ||
          linkat(e->dirfd, leaf, e->dirfd, backup.c_str(), 0) != 0)
        why = editbackupfailed;
      backedup = why == editok;
    }
    if (why == editok && !temprename(e->slot, leaf)) {
      why = errno == EINTR ? editinterrupted : editrenamefailed;
      if (backedup) unlinkat(e->dirfd, backup.c_str(), 0);
    }
    if (why == editok) {
      e->slot = -1;
      releaselater(e->infd);
      e->infd = -1;
    }
    dropnew(e);
  }
}

void editsettle() {
  releasers& releasing = releasestate();
  std::unique_lock<std::mutex> hold(releasing.lock);
  releasing.ending = true;
  releasing.more.notify_all();
  std::vector<workerthread*> threads = std::move(releasing.threads);
  releasing.threads.clear();
  hold.unlock();
  for (workerthread* t : threads) jointhread(t);
  hold.lock();
  releasing.ending = false;
}

void editclose(editfile* e) {
  if (e->out) sclose(e->out);
  if (e->in)
    sclose(e->in);
  else if (e->infd >= 0)
    close(e->infd);
  dropnew(e);
  if (e->dirfd >= 0) close(e->dirfd);
  delete e;
}

size_t editbatch(unsigned threads) {
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1;
  if (lim.rlim_cur < lim.rlim_max) {
    struct rlimit raised = lim;
    raised.rlim_cur = std::min<rlim_t>(lim.rlim_max, 1 << 16);
    if (raised.rlim_cur > lim.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  // A few dozen descriptors stay for the streams, the walk and the files
  // being read, and some for the old files waiting to be let go.
  rlim_t keep = 64 + releasequeue + 4 * rlim_t(threads);
  rlim_t spare = lim.rlim_cur > keep ? lim.rlim_cur - keep : 0;
  return std::clamp<size_t>(size_t(spare / (3 * rlim_t(threads))), 1, mostheld);
}
