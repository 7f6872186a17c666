// The terminal as the pager's key source. The terminal is left alone until
// the first key is read, so a text that fits one page never touches its
// settings. While keys are read it is non-canonical without echo; ISIG
// stays on, so Ctrl-C, Ctrl-\ and Ctrl-Z still send their signals. The
// saved settings come back through closekeys, or, when a signal ends the
// process, through a handler that restores them and raises the signal again
// under its old disposition.
//
// A stop (Ctrl-Z) gives the shell its settings back before the process
// stops, and a continue takes one key at a time again. The prompt on the
// screen may be gone by then (the shell wrote over it), so readkey reports
// the continue as KEYRESUMED and the pager writes its prompt again. The
// handlers only change the terminal, signal dispositions and a flag; what
// is shown is written by the pager, outside any handler.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptors.h"
#include "platform/platform.h"

namespace {

// Every signal whose default action ends the process, so that none leaves
// the terminal without echo, and the two that stop and continue it. The
// real-time signals are left alone: the C library uses some of them.
const int trapped[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                       SIGPIPE,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGBUS,
                       SIGFPE,    SIGILL,  SIGSEGV, SIGSYS,    SIGTRAP,
#ifdef SIGIO
                       SIGIO,
#endif
#ifdef SIGPWR
                       SIGPWR,
#endif
#ifdef SIGSTKFLT
                       SIGSTKFLT,
#endif
                       SIGTSTP,   SIGCONT};
const int ntrapped = sizeof trapped / sizeof trapped[0];

// Process-wide, since the signal handlers read them.
int ttyfd = -1;
volatile sig_atomic_t keymodeON = 0;
volatile sig_atomic_t resumedON = 0;  // continued since the last key read
struct termios saved;
struct termios keymode;
struct sigaction oldactions[ntrapped];
bool trappedON[ntrapped];

void trap(int i);

int slot(int sig) {
  for (int i = 0; i < ntrapped; i++)
    if (trapped[i] == sig) return i;
  return 0;
}

void onresume() {
  if (keymodeON) tcsetattr(ttyfd, TCSANOW, &keymode);
  resumedON = 1;
}

// SIGTSTP: the old disposition, a stop, with the saved settings in place.
// The signal is blocked while this runs, so raise leaves it pending until
// the unblock, where the process stops; it goes on from there when it is
// continued, traps the signal again and takes the terminal back. A stop
// that the system refuses (an orphaned process group) returns at once and
// ends the same way.
void onstop(int sig) {
  int olderrno = errno;
  if (keymodeON) tcsetattr(ttyfd, TCSANOW, &saved);
  sigaction(sig, &oldactions[slot(sig)], nullptr);
  raise(sig);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  trap(slot(sig));
  onresume();
  errno = olderrno;
}

// SIGCONT: also after a stop that did not pass through onstop (SIGSTOP),
// where the shell may have put its own settings back.
void oncontinue(int) {
  int olderrno = errno;
  onresume();
  errno = olderrno;
}

void onsignal(int sig) {
  int olderrno = errno;
  if (keymodeON) tcsetattr(ttyfd, TCSANOW, &saved);
  sigaction(sig, &oldactions[slot(sig)], nullptr);
  // The signal is blocked while this handler runs; it is delivered again,
  // under the old disposition, as soon as the handler returns.
  raise(sig);
  errno = olderrno;
}

void trap(int i) {
  struct sigaction sa = {};
  if (trapped[i] == SIGTSTP)
    sa.sa_handler = onstop;
  else if (trapped[i] == SIGCONT)
    sa.sa_handler = oncontinue;
  else
    sa.sa_handler = onsignal;
  sigemptyset(&sa.sa_mask);
  sigaction(trapped[i], &sa, nullptr);
}

void enterkeymode() {
  if (tcgetattr(ttyfd, &saved) != 0) return;
  keymode = saved;
  keymode.c_lflag &= ~tcflag_t(ICANON | ECHO);
  keymode.c_lflag |= ISIG;
  keymode.c_cc[VMIN] = 1;
  keymode.c_cc[VTIME] = 0;
  for (int i = 0; i < ntrapped; i++) {
    sigaction(trapped[i], nullptr, &oldactions[i]);
    // A signal the caller ignores (a run under nohup) stays ignored.
    trappedON[i] = oldactions[i].sa_handler != SIG_IGN;
    if (trappedON[i]) trap(i);
  }
  // Marked before the change, so that a signal arriving in between still
  // restores: writing the saved settings back is harmless.
  keymodeON = 1;
  tcsetattr(ttyfd, TCSANOW, &keymode);
}

struct consolekeys : keysource {
  int readkey() override {
    if (!keymodeON) enterkeymode();
    // SIGCONT is let through only inside ppoll, so a continue that comes
    // after the test of resumedON still ends the wait instead of leaving
    // the screen without its prompt until the next key.
    sigset_t cont, old;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_BLOCK, &cont, &old);
    sigset_t waiting = old;
    sigdelset(&waiting, SIGCONT);
    int key = -1;
    for (;;) {
      if (resumedON) {
        resumedON = 0;
        key = KEYRESUMED;
        break;
      }
      pollfd p = {ttyfd, POLLIN, 0};
      int n = ppoll(&p, 1, nullptr, &waiting);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      unsigned char c;
      ssize_t k = read(ttyfd, &c, 1);
      if (k == 1) {
        key = c;
        break;
      }
      if (k < 0 && errno == EINTR) continue;
      break;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return key;
  }
};

consolekeys console;

int opentty() { return ownfd(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)); }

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
    resumedON = 0;
  }
  close(ttyfd);
  ttyfd = -1;
}
