/*
 * Tests the pager at two levels. In the test process, a keysource hands scripted keys to Pagetta
 * while a capture object holds standard output, and the result is compared with text built from
 * span(), MORE and ERASE, turned from LF to CR LF by crlf(). Cases that would spoil the process,
 * such as a failed stream or a new session, run in forked children that report through their exit
 * code. The PagettaConsole tests run the pager on a pseudo-terminal and compare the terminal
 * settings before, during and after.
 */
#include "help/pagetta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/testutil.h"

namespace {

const std::string MORE = "::MORE::";
// MORE is 8 characters wide, so this steps back 8 columns, writes 8 blanks over it and steps back
// again; a change to the length of MORE must be made in all three runs.
const std::string ERASE = "\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b";
const std::string FRAME =
    "++--++--++--++--++--++--++--++--++--++----++--++--++--++--++--++--++--++--++--++";
const std::string SUMMARYHEAD = FRAME +
                                "Pagetta version 1.0, the pager of the help texts\n"
                                "by the Mutar authors\n"
                                "\n"
                                "enter a count before action for repetition or argument\n"
                                "options:\n";

// Lines a to b-1 of a numbered text.
std::string span(int a, int b) {
  std::string s;
  for (int i = a; i < b; i++) s += "line " + std::to_string(i) + "\n";
  return s;
}

std::string numbered(int n) { return span(0, n); }

// Sends standard output to a temporary file while the object lives,
// buffered as in the programs, so that a missing flush shows.
struct capture {
  FILE* file;
  int saved;
  capture() {
    // Text still buffered by stdio must leave before descriptor 1 is redirected, or it would land
    // in the file and be taken for pager output.
    fflush(stdout);
    file = tmpfile();
    saved = dup(1);
    dup2(fileno(file), 1);
    ssetbuf(stdoutput(), 64 * 1024);
  }
  ~capture() {
    ssetbuf(stdoutput(), 0);
    dup2(saved, 1);
    close(saved);
    fclose(file);
  }
  std::string text() const {
    std::string s;
    char buf[65536];
    off_t at = 0;
    ssize_t k;
    // Descriptor 1 is a duplicate of this file's descriptor, so both share one file offset. pread
    // uses its own position and leaves that offset alone; seeking and reading would move the place
    // where the pager's next write lands.
    while ((k = pread(fileno(file), buf, sizeof buf, at)) > 0) {
      s.append(buf, size_t(k));
      at += k;
    }
    return s;
  }
};

// Hands out a script of keys, then -1. At every read it checks that what
// the pager wrote so far is on standard output and ends with the prompt.
struct scriptkeys : keysource {
  std::string keys;
  const capture* out;
  size_t reads = 0;
  bool promptvisible = true;
  scriptkeys(std::string k, const capture* c) : keys(std::move(k)), out(c) {}
  int readkey() override {
    std::string seen = out->text();
    // The size test comes first because the subtraction is unsigned: with fewer than 8 characters
    // seen it would wrap, and compare() would throw.
    if (seen.size() < MORE.size() ||
        seen.compare(seen.size() - MORE.size(), MORE.size(), MORE) != 0)
      promptvisible = false;
    reads++;
    // The cast keeps a key byte such as 0xFF from turning into -1, which means the end of the
    // script. Reads past the end are counted too.
    return reads <= keys.size() ? static_cast<unsigned char>(keys[reads - 1]) : -1;
  }
};

struct pagecase {
  const char* name;
  std::string text;
  uint16_t flags;
  std::string keys;
  std::string want;  // with LF line ends
  int result;
  size_t reads;  // key reads, the -1 after the script included
};

TEST(Pagetta, KeysAndOutput) {
  const std::string t30 = numbered(30);
  const std::string t60 = numbered(60);
  const std::string t80 = numbered(80);
  const std::string first = span(0, 23) + MORE;
  std::string t30open = t30;
  t30open.pop_back();
  const std::string t60empty24 = span(0, 24) + "\n" + span(25, 60);
  const std::string longline(5000, 'x');
  const std::string longtext =
      span(0, 5) + longline + "\n" + span(6, 23) + longline + "\n" + span(24, 30);
  const std::string firstlong = span(0, 5) + longline + "\n" + span(6, 23) + MORE;
  const std::string big = numbered(40100);

  const pagecase cases[] = {
      {"short text shown whole", numbered(23), 32, "q", span(0, 23), 0, 0},
      {"short text without final LF", t30open.substr(0, 40), 32, "q", t30open.substr(0, 40), 0, 0},
      {"empty text", "", 32, "q", "", 0, 0},
      {"24 lines: space ends", numbered(24), 32, " q", first + ERASE + span(23, 24), 0, 1},
      {"3 then return", t30, 32, "3\rq", first + ERASE + span(23, 26) + MORE + ERASE, 1, 3},
      {"0 then return", t30, 32, "0\rq", first + ERASE + span(23, 24) + MORE + ERASE, 1, 3},
      {"LF and FF act as return", t30, 32, "\n\fq",
       first + ERASE + span(23, 24) + MORE + ERASE + span(24, 25) + MORE + ERASE, 1, 3},
      {"2 then space", t80, 32, "2 q", first + ERASE + span(23, 69) + MORE + ERASE, 1, 3},
      {"space onto the end: no prompt", t30, 32, " q", first + ERASE + span(23, 30), 0, 1},
      {"s off by flag 32, count cleared", t30, 32, "2s\rq",
       first + ERASE + span(23, 24) + MORE + ERASE, 1, 4},
      {"2 then s", t30, 0, "2sq",
       first + ERASE + "::skipping 2 lines::\n" + span(25, 26) + MORE + ERASE, 1, 3},
      {"s alone", t30, 0, "sq",
       first + ERASE + "::skipping 1 line::\n" + span(24, 25) + MORE + ERASE, 1, 2},
      {"b on the first page", t30, 32, "bq",
       first + ERASE + "::backing up 1 page::\n" + span(0, 23) + MORE + ERASE, 1, 2},
      {"b after two pages", t80, 32, "  bq",
       first + ERASE + span(23, 46) + MORE + ERASE + span(46, 69) + MORE + ERASE +
           "::backing up 1 page::\n" + span(23, 46) + MORE + ERASE,
       1, 4},
      {"2 then b", t80, 32, "  2bq",
       first + ERASE + span(23, 46) + MORE + ERASE + span(46, 69) + MORE + ERASE +
           "::backing up 2 pages::\n" + span(0, 23) + MORE + ERASE,
       1, 5},
      {"v", t60, 32, " vq",
       first + ERASE + span(23, 46) + MORE + ERASE + "\n" + span(23, 46) + MORE + ERASE, 1, 3},
      {"r", t60, 32, " rq",
       first + ERASE + span(23, 46) + MORE + ERASE + "\n" + span(0, 23) + MORE + ERASE, 1, 3},
      {"g alone goes to line 1", t30, 32, "gq",
       first + ERASE + "\n::line 1::\n" + span(1, 24) + MORE + ERASE, 1, 2},
      {"g past the end, final LF: ends", t30, 32, "40gq", first + ERASE + "\n::line 40::\n", 0, 3},
      {"g past the end, no final LF: last line", t30open, 32, "40gq",
       first + ERASE + "\n::line 40::\nline 29", 0, 3},
      {"g onto an empty line", t60empty24, 32, "24gq",
       first + ERASE + "\n::line 24::\n\n" + span(25, 47) + MORE + ERASE, 1, 4},
      {"h", t30, 32, "hq",
       first + ERASE + SUMMARYHEAD +
           "  h  display help\n"
           "  b  backup (one) page\n"
           "  g  goto line number specified (0 is default)\n"
           "  q  quit - do not display remaining lines\n"
           "  r  redisplay text from beginning\n"
           "  v  redisplay current page\n"
           "  return  display (one) line\n"
           "  space   display (one) page\n" +
           FRAME + MORE + ERASE,
       1, 2},
      {"h lists only the commands left on", t30, 0x1FF & ~(PAGE_NOH | PAGE_NOQ), "h\rq",
       first + ERASE + SUMMARYHEAD +
           "  h  display help\n"
           "  q  quit - do not display remaining lines\n" +
           FRAME + MORE + ERASE,
       1, 3},
      {"q", t30, 32, "q", first + ERASE, 1, 1},
      {"LF erasure", t30, PAGE_LFERASE | PAGE_NOS, "\rq", first + "\n" + span(23, 24) + MORE + "\n",
       1, 2},
      {"unknown, uppercase and zero keys ignored, count cleared", t30, 32,
       std::string("3xQB\0\x1b\rq", 8), first + ERASE + span(23, 24) + MORE + ERASE, 1, 8},
      {"keys run out while q is off", t30, PAGE_NOS | PAGE_NOQ, "q", first + ERASE, 1, 2},
      {"count wraps at 2^32", t30, 32, "4294967298\rq", first + ERASE + span(23, 25) + MORE + ERASE,
       1, 12},
      {"count of 40000 lines", big, 32, "40000\rq", first + ERASE + span(23, 40023) + MORE + ERASE,
       1, 7},
      {"largest count before space", t80, 32, "4294967295 ", first + ERASE + span(23, 80), 0, 11},
      {"largest count before b", t80, 32, " 4294967295bq",
       first + ERASE + span(23, 46) + MORE + ERASE + "::backing up 4294967295 pages::\n" +
           span(0, 23) + MORE + ERASE,
       1, 13},
      {"largest count before s", t30, 0, "4294967295s",
       first + ERASE + "::skipping 4294967295 lines::\n", 0, 11},
      {"lines longer than the screen buffer", longtext, 32, "\r q",
       firstlong + ERASE + longline + "\n" + MORE + ERASE + span(24, 30), 0, 2},
  };
  for (const pagecase& c : cases) {
    SCOPED_TRACE(c.name);
    int result;
    std::string out;
    bool visible;
    size_t reads;
    {
      // The inner block ends the redirection before the checks below, so that their failure
      // messages reach the real output; the values they need are copied out first.
      capture cap;
      scriptkeys keys(c.keys, &cap);
      result = Pagetta(c.text.c_str(), c.flags, keys);
      // Output after the last prompt, such as the final ERASE, may still sit in the stream's
      // buffer, and text() sees only what reached the file.
      sflush(stdoutput());
      out = cap.text();
      visible = keys.promptvisible;
      reads = keys.reads;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, crlf(c.want));
    EXPECT_EQ(reads, c.reads);
    EXPECT_TRUE(visible) << "a key was read before the output and prompt were flushed";
  }
}

// Key codes beyond a byte: the console's report of a continue after a stop.
struct codekeys : keysource {
  std::vector<int> codes;
  size_t reads = 0;
  explicit codekeys(std::vector<int> c) : codes(std::move(c)) {}
  int readkey() override {
    reads++;
    return reads <= codes.size() ? codes[reads - 1] : -1;
  }
};

TEST(Pagetta, PromptShownAgainAfterAStop) {
  const std::string t30 = numbered(30);
  const std::string first = span(0, 23) + MORE;
  struct resumecase {
    const char* name;
    std::vector<int> keys;
    std::string want;
    int result;
  };
  const resumecase cases[] = {
      {"at the first prompt", {KEYRESUMED, 'q'}, first + "\r" + MORE + ERASE, 1},
      {"twice", {KEYRESUMED, KEYRESUMED, 'q'}, first + "\r" + MORE + "\r" + MORE + ERASE, 1},
      {"the count typed before the stop stands", {'3', KEYRESUMED, '\r', 'q'},
       first + "\r" + MORE + ERASE + span(23, 26) + MORE + ERASE, 1},
      {"then onto the end", {KEYRESUMED, ' '}, first + "\r" + MORE + ERASE + span(23, 30), 0},
  };
  for (const resumecase& c : cases) {
    SCOPED_TRACE(c.name);
    int result;
    std::string out;
    {
      capture cap;
      codekeys keys(c.keys);
      result = Pagetta(t30.c_str(), 32, keys);
      sflush(stdoutput());
      out = cap.text();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, crlf(c.want));
  }
}

// Once standard output fails nothing more can be shown, so the pager ends
// without waiting for a key. Run in a child: the failed stream stays failed.
TEST(Pagetta, FailingOutputEndsWithoutReadingKeys) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Every write to /dev/full fails with ENOSPC, as on a full disk.
    int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 1) < 0) _exit(99);
    codekeys keys({' ', ' ', ' '});
    int result = Pagetta(numbered(100).c_str(), 32, keys);
    // _exit keeps the child from running the test program's exit handlers. No key read and result
    // 1 give code 1; a single read would give 11.
    _exit(int(keys.reads) * 10 + result);
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "key reads times 10, plus the result";
}

TEST(Pagetta, PagingWantedOnlyOnTheControllingTerminal) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct wantcase {
    const char* name;
    std::function<void()> setup;  // runs in a child, in a new session
    bool want;
  };
  // A terminal on descriptor 1 is not enough: in the second case it does not control the child's
  // session, while login_tty also makes it the controlling one.
  const wantcase cases[] = {
      {"output to a file", [] { dup2(fileno(tmpfile()), 1); }, false},
      {"output to a terminal, none controlling", [&] { dup2(slave, 1); }, false},
      {"output to the controlling terminal", [&] { login_tty(slave); }, true},
  };
  for (const wantcase& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A new session has no controlling terminal, so the one the tests were started from cannot
      // affect the answer.
      setsid();
      c.setup();
      _exit(pagingwanted() ? 1 : 0);
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) == 1, c.want);
  }
  close(master);
  close(slave);
}

// A child that pages a text on its pseudo-terminal; it exits with 10 plus
// the pager's result. It writes no core file, and ignores the signal
// ignored when it is not 0.
struct ptypager : ptychild {
  explicit ptypager(int ignored = 0)
      : ptychild([ignored] {
          rlimit nocore = {0, 0};
          setrlimit(RLIMIT_CORE, &nocore);
          if (ignored != 0) signal(ignored, SIG_IGN);
          // The offset gives 10 for a text shown to its end and 11 for q, which keeps both apart
          // from a plain exit code of 0 or 1.
          _exit(10 + Pagetta(numbered(30).c_str(), 32));
        }) {}
};

struct waycase {
  const char* name;
  std::function<void(ptypager&)> act;
  bool signalled;
  int code;         // exit code or signal
  int ignored = 0;  // a signal the child ignores from the start
};

void sendsignal(ptypager& p, int sig) { ASSERT_EQ(kill(p.pid, sig), 0); }

TEST(PagettaConsole, KeyModeAndRestoreOnEveryWayOut) {
  // A signalled case must die of that very signal; restoring the terminal and then exiting with a
  // code would fail. Ctrl-C is sent as the byte 0x03, which the terminal turns into SIGINT because
  // ISIG stays on.
  const waycase cases[] = {
      {"q", [](ptypager& p) { ASSERT_EQ(write(p.master, "q", 1), 1); }, false, 11},
      {"space onto the end", [](ptypager& p) { ASSERT_EQ(write(p.master, " ", 1), 1); }, false, 10},
      {"Ctrl-C", [](ptypager& p) { ASSERT_EQ(write(p.master, "\x03", 1), 1); }, true, SIGINT},
      {"SIGTERM", [](ptypager& p) { kill(p.pid, SIGTERM); }, true, SIGTERM},
      {"SIGHUP", [](ptypager& p) { kill(p.pid, SIGHUP); }, true, SIGHUP},
      // These once ended the process with the terminal left without echo.
      {"SIGUSR1", [](ptypager& p) { sendsignal(p, SIGUSR1); }, true, SIGUSR1},
      {"SIGUSR2", [](ptypager& p) { sendsignal(p, SIGUSR2); }, true, SIGUSR2},
      {"SIGALRM", [](ptypager& p) { sendsignal(p, SIGALRM); }, true, SIGALRM},
      {"SIGPIPE", [](ptypager& p) { sendsignal(p, SIGPIPE); }, true, SIGPIPE},
      {"SIGXCPU", [](ptypager& p) { sendsignal(p, SIGXCPU); }, true, SIGXCPU},
      {"SIGXFSZ", [](ptypager& p) { sendsignal(p, SIGXFSZ); }, true, SIGXFSZ},
      {"SIGVTALRM", [](ptypager& p) { sendsignal(p, SIGVTALRM); }, true, SIGVTALRM},
      {"SIGPROF", [](ptypager& p) { sendsignal(p, SIGPROF); }, true, SIGPROF},
      {"SIGABRT", [](ptypager& p) { sendsignal(p, SIGABRT); }, true, SIGABRT},
      {"SIGSEGV", [](ptypager& p) { sendsignal(p, SIGSEGV); }, true, SIGSEGV},
      // An ignored signal stays ignored: the pager goes on to the next key.
      {"SIGUSR1 ignored",
       [](ptypager& p) {
         sendsignal(p, SIGUSR1);
         // The pause gives the signal time to act before the key arrives, so that code 11 shows
         // the pager lived through it.
         usleep(100 * 1000);
         ASSERT_EQ(write(p.master, "q", 1), 1);
       },
       false, 11, SIGUSR1},
  };
  for (const waycase& c : cases) {
    SCOPED_TRACE(c.name);
    ptypager p(c.ignored);
    ASSERT_GT(p.pid, 0);
    const termios& before = p.initial;
    // Had the terminal started without line mode and echo, the comparison at the end would prove
    // nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(before.c_lflag & ECHO);
    // The pager ends lines with CR LF, and the terminal's output processing turns that LF into CR
    // LF again, hence the two CRs.
    ASSERT_TRUE(p.waitfor("line 22\r\r\n::MORE::"));
    ASSERT_TRUE(p.waitkeymode());
    termios during = p.settings();
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG);
    EXPECT_EQ(during.c_cc[VMIN], 1);
    c.act(p);
    int status = p.wait();
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    // The child is gone by now, so these are the settings it left behind, read through the master
    // side.
    termios after = p.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  }
}

// A stop that the program cannot see (SIGSTOP), after which the shell puts
// its own settings back: the continue takes one key at a time again and
// shows the prompt once more.
TEST(PagettaConsole, ContinueAfterAStopTakesTheTerminalBack) {
  ptypager p;
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(p.waitfor("line 22\r\r\n::MORE::"));
  ASSERT_TRUE(p.waitkeymode());
  ASSERT_EQ(kill(p.pid, SIGSTOP), 0);
  int status;
  // WUNTRACED makes waitpid report a stop as well as an end. The settings may be changed only once
  // the pager has stopped, since a running one could still alter them.
  ASSERT_EQ(waitpid(p.pid, &status, WUNTRACED), p.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(tcsetattr(p.master, TCSANOW, &p.initial), 0);

  // Only output after this point counts, so the prompt shown before the stop cannot satisfy the
  // wait.
  size_t mark = p.seen.size();
  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  ASSERT_TRUE(p.waitfor("\r" + MORE, mark)) << p.seen.substr(mark);
  ASSERT_TRUE(p.waitkeymode());
  EXPECT_FALSE(p.settings().c_lflag & ECHO);
  ASSERT_EQ(write(p.master, "q", 1), 1);
  status = p.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 11);
  EXPECT_EQ(p.settings().c_lflag, p.initial.c_lflag);
}

}  // namespace
