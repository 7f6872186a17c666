// The terminal as the pager's key source. The terminal is left alone until
// the first key is read, so a text that fits one page never touches its
// settings. While keys are read it is non-canonical without echo; ISIG
// stays on, so Ctrl-C and Ctrl-\ still send their signals. The saved
// settings come back through closekeys, or, when a signal ends the process,
// through a handler that restores them and raises the signal again under
// its old disposition.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

const int trapped[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int ntrapped = sizeof trapped / sizeof trapped[0];

// Process-wide, since the signal handler reads them.
int ttyfd = -1;
volatile sig_atomic_t keymodeON = 0;
struct termios saved;
struct sigaction oldactions[ntrapped];
bool trappedON[ntrapped];

void onsignal(int sig) {
  int olderrno = errno;
  if (keymodeON) tcsetattr(ttyfd, TCSANOW, &saved);
  for (int i = 0; i < ntrapped; i++)
    if (trapped[i] == sig) sigaction(sig, &oldactions[i], nullptr);
  // The signal is blocked while this handler runs; it is delivered again,
  // under the old disposition, as soon as the handler returns.
  raise(sig);
  errno = olderrno;
}

void enterkeymode() {
  if (tcgetattr(ttyfd, &saved) != 0) return;
  for (int i = 0; i < ntrapped; i++) {
    sigaction(trapped[i], nullptr, &oldactions[i]);
    // A signal the caller ignores (a run under nohup) stays ignored.
    trappedON[i] = oldactions[i].sa_handler != SIG_IGN;
    if (!trappedON[i]) continue;
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(trapped[i], &sa, nullptr);
  }
  // Marked before the change, so that a signal arriving in between still
  // restores: writing the saved settings back is harmless.
  keymodeON = 1;
  struct termios keys = saved;
  keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
  keys.c_lflag |= ISIG;
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  tcsetattr(ttyfd, TCSANOW, &keys);
}

struct consolekeys : keysource {
  int readkey() override {
    if (!keymodeON) enterkeymode();
    unsigned char c;
    for (;;) {
      ssize_t k = read(ttyfd, &c, 1);
      if (k == 1) return c;
      if (k < 0 && errno == EINTR) continue;
      return -1;
    }
  }
};

consolekeys console;

int opentty() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace

bool pagingwanted() {
  if (!isatty(1)) return false;
  int fd = opentty();
  if (fd < 0) return false;
  close(fd);
  return true;
}

keysource* openkeys() {
  if (ttyfd >= 0) return nullptr;
  ttyfd = opentty();
  if (ttyfd < 0) return nullptr;
  if (!isatty(ttyfd)) {
    close(ttyfd);
    ttyfd = -1;
    return nullptr;
  }
  return &console;
}

void closekeys(keysource*) {
  if (ttyfd < 0) return;
  if (keymodeON) {
    tcsetattr(ttyfd, TCSANOW, &saved);
    keymodeON = 0;
    for (int i = 0; i < ntrapped; i++)
      if (trappedON[i]) sigaction(trapped[i], &oldactions[i], nullptr);
  }
  close(ttyfd);
  ttyfd = -1;
}
