// The registry of named temporary files. A slot holds a folder descriptor
// and a name, and a state that says what its owner is doing with them.
// Owners never hold a lock the handler needs: the states are atomics in a
// static table, so that the handler reads them on any thread.
//
// The order that keeps an interrupt from losing or leaving a file: an owner
// marks its slot (creating or renaming) before it looks at dying, and the
// handler sets dying before it looks at the slots. So either the owner sees
// dying and backs out, or the handler sees the mark and waits until the
// one system call under way has ended. The owner's thread blocks the
// trapped signals for that span, so the handler never waits on its own
// thread.
#include "platform/tempfiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/inplace.h"

namespace {

enum slotstate : int { slotfree, slotcreating, slotnamed, slotrenaming };

struct slot {
  std::atomic<int> state{slotfree};
  int dirfd = -1;
  char name[256];
};

slot slots[tempslots];
std::atomic<int> dying{0};

const int trapped[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,   SIGALRM,
                       SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

sigset_t trappedset() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : trapped) sigaddset(&set, sig);
  return set;
}

// Holds the trapped signals back on this thread while it lives.
struct holdsignals {
  sigset_t old;
  holdsignals() {
    sigset_t set = trappedset();
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~holdsignals() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

void onsignal(int sig) {
  dying.store(1);
  // A system call under way ends within milliseconds; the wait is bounded
  // all the same (about 3 s in all), so that a hung file system cannot
  // keep the process from ending.
  timespec nap = {0, 1000000};
  int naps = 3000;
  for (slot& s : slots) {
    int st;
    while ((st = s.state.load()) == slotcreating || st == slotrenaming) {
      if (naps-- <= 0) break;
      nanosleep(&nap, nullptr);
    }
    if (st == slotnamed) unlinkat(s.dirfd, s.name, 0);
  }
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  // Blocked while the handler runs, the signal takes its default course
  // the moment the handler returns.
  raise(sig);
}

// Six letters and digits from the system's random source, or from the
// clock where it has none.
void randomsuffix(char* p) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    static std::atomic<uint64_t> count{0};
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    uint64_t x = (uint64_t(t.tv_nsec) + count++) * 0x9E3779B97F4A7C15ull ^ uint64_t(getpid());
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(x >>= 7);
  }
  for (int i = 0; i < 6; i++) p[i] = digits[bytes[i] % 62];
  p[6] = '\0';
}

}  // namespace

void trapinterrupts() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int sig : trapped) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    // Every trapped signal waits while the handler runs, so that two
    // signals never walk the slots at once.
    sa.sa_mask = trappedset();
    sigaction(sig, &sa, nullptr);
  }
}

int tempcreate(int dirfd, const char* leaf, int& fd) {
  holdsignals hold;
  int i = 0;
  for (;; i++) {
    if (i == tempslots) {
      errno = ENFILE;
      return -1;
    }
    int expected = slotfree;
    if (slots[i].state.compare_exchange_strong(expected, slotcreating)) break;
  }
  slot& s = slots[i];
  if (dying.load()) {
    s.state.store(slotfree);
    errno = EINTR;
    return -1;
  }
  s.dirfd = dirfd;
  // ".", the leaf, ".mutar-" and six random characters, within a name's
  // 255 bytes.
  size_t keep = strnlen(leaf, 255);
  if (keep > 255 - 14) keep = 255 - 14;
  s.name[0] = '.';
  memcpy(s.name + 1, leaf, keep);
  memcpy(s.name + 1 + keep, ".mutar-", 7);
  char* suffix = s.name + 1 + keep + 7;
  // The loop ends on success or on any failure but a name already taken.
  for (;;) {
    randomsuffix(suffix);
    int made;
    if (fd >= 0) {
      char proc[40];
      snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
      // Without CAP_DAC_READ_SEARCH an empty path is refused; /proc's name
      // for the descriptor links the same file.
      made = linkat(fd, "", dirfd, s.name, AT_EMPTY_PATH);
      if (made != 0 && errno != EEXIST)
        made = linkat(AT_FDCWD, proc, dirfd, s.name, AT_SYMLINK_FOLLOW);
    } else {
      int nfd = openat(dirfd, s.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      made = nfd >= 0 ? 0 : -1;
      if (nfd >= 0) fd = nfd;
    }
    if (made == 0) break;
    if (errno != EEXIST) {
      int e = errno;
      s.state.store(slotfree);
      errno = e;
      return -1;
    }
  }
  s.state.store(slotnamed);
  return i;
}

const char* tempname(int i) { return slots[i].name; }

bool temprename(int i, const char* leaf) {
  holdsignals hold;
  slot& s = slots[i];
  s.state.store(slotrenaming);
  if (dying.load()) {
    s.state.store(slotnamed);
    errno = EINTR;
    return false;
  }
  bool ok = renameat(s.dirfd, s.name, s.dirfd, leaf) == 0;
  int e = errno;
  s.state.store(ok ? slotfree : slotnamed);
  errno = e;
  return ok;
}

void tempremove(int i) {
  holdsignals hold;
  slot& s = slots[i];
  s.state.store(slotrenaming);
  unlinkat(s.dirfd, s.name, 0);
  s.state.store(slotfree);
}
