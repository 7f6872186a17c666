// How a run that fails part way ends, on the built programs: out of memory
// at any point it ends with the memory message and exit code 4, never a
// signal; a failure keeps the output produced before it; and threads that
// fail at once tell one line.
#include "common/msg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/testutil.h"

namespace {

struct program {
  const char* path;
  std::string banner;
};
const program mutar{MUTAR_BIN, "\r\nMutar v4.0 - by the Mutar authors\r\n\r\n"};
const program mutarm{MUTARM_BIN, "\r\nMutarM v4.0 - by the Mutar authors\r\n\r\n"};

const std::string nomemory = "Error allocating required buffers.\r\n";

struct outcome {
  bool started = false;  // the program reached its banner
  int code = -1;         // exit code, or -1 after a signal
  int signal = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs prog with args inside dir under an address-space limit (0: none),
// standard input from the file dir/stdin, on the first cpus processors
// the test may use (0: all of them). A child that cannot exec the program
// says so through a pipe, which the exec closes when it succeeds.
outcome runbounded(const program& prog, const std::vector<std::string>& args, const tempdir& dir,
                   rlim_t limit, int cpus = 0) {
  std::vector<char*> argv{const_cast<char*>(prog.path)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string in = dir.file("stdin"), out = dir.file("stdout"), err = dir.file("stderr");
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                 open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int fd = 0; fd < 3; fd++) dup2(fds[fd], fd);
    cpu_set_t set;
    if (cpus > 0 && sched_getaffinity(0, sizeof set, &set) == 0) {
      for (int k = 0, kept = 0; k < CPU_SETSIZE; k++)
        if (CPU_ISSET(k, &set) && ++kept > cpus) CPU_CLR(k, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    if (chdir(dir.path.c_str()) == 0) {
      rlimit rl{limit, limit};
      if (limit == 0 || setrlimit(RLIMIT_AS, &rl) == 0) execv(prog.path, argv.data());
    }
    int e = errno;
    if (write(report[1], &e, sizeof e) < 0) _exit(126);
    _exit(127);
  }
  close(report[1]);
  int e = 0;
  bool execfailed = read(report[0], &e, sizeof e) == sizeof e;
  close(report[0]);
  // A run that hangs is a fault as well: it is ended after a minute.
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited++) {
    if (waited == 60000) {
      ADD_FAILURE() << prog.path << " hung under " << limit << " bytes";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(1000);
  }
  EXPECT_FALSE(execfailed) << prog.path << " could not start under " << limit << " bytes: errno "
                           << e;
  outcome r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = readfile(out);
  r.err = readfile(err);
  r.started = r.err.compare(0, prog.banner.size(), prog.banner) == 0;
  return r;
}

// The lowest limit, to 64 KiB, under which the program gets as far as its
// banner: below it the dynamic loader or the exec itself fails, which is
// none of the program's doing.
rlim_t startlimit(const program& prog, const tempdir& dir) {
  static std::map<const program*, rlim_t> found;
  if (found.count(&prog)) return found[&prog];
  rlim_t lo = 0, hi = rlim_t(256) << 20;  // lo does not start, hi does
  if (!runbounded(prog, {"/q", "nosuchfile"}, dir, hi).started) return 0;
  while (hi - lo > (64 << 10)) {
    rlim_t mid = (lo + hi) / 2;
    (runbounded(prog, {"/q", "nosuchfile"}, dir, mid).started ? hi : lo) = mid;
  }
  return found[&prog] = hi;
}

struct sweepcase {
  const char* name;
  const program* prog;
  std::vector<std::string> args;
  const char* outfile;  // null: standard output
  rlim_t step;
  // mutarm may end with "Error setting up file I/O." and exit code 3 where
  // a stream buffer cannot be had, as it always has.
  bool setupfailure;
};

// From the lowest limit under which the program starts, in steps, up to
// the first limit under which the run ends as it does without one: every
// run before that ends with the memory message and exit code 4 (no message
// under /q), none on a signal, and a run that fails keeps a beginning of
// the output and nothing else.
TEST(Msg, OutOfMemoryAnywhereEndsWithExitFour) {
  tempdir dir;
  std::mt19937 rng(4);
  std::string words, olds, news;
  for (int i = 0; i < 200000; i++) {
    std::string w = randomtext(rng, 9, "abcdefghij") + "jj";
    olds += w + "\n";
    news += "R" + std::to_string(i) + "\n";
    if (i % 3 == 0) words += w + (i % 7 ? " " : "\n");
  }
  writefile(dir.file("old200k"), olds);
  writefile(dir.file("old60k"), olds.substr(0, olds.find("\n", olds.size() * 3 / 10) + 1));
  writefile(dir.file("new"), news);
  writefile(dir.file("in"), words);
  std::string small;
  for (int i = 0; i < 2000; i++) small += i % 5 ? "abc\n" : "xyz\n";
  writefile(dir.file("stdin"), small);

  // A pattern of 30000 bytes takes a look-ahead window of its size when the
  // end bound comes near, long after the output began.
  const std::string longpat(30000, 'q');
  // clang-format off
  const sweepcase cases[] = {
      {"mutar, standard streams", &mutar, {"ab", "X\\n"}, nullptr, 64 << 10, false},
      {"mutar /q", &mutar, {"/q", "ab", "X\\n"}, nullptr, 64 << 10, false},
      {"mutar, long pattern and an end bound", &mutar, {"/t", "/iin", "/oout", "/e400000", longpat},
       "out", 64 << 10, false},
      {"mutarm, 60000 lines buffered", &mutarm, {"/b65535", "/t", "/iin", "/oout", "old60k", "new"},
       "out", 1 << 20, true},
      {"mutarm /q, 200000 lines cycling", &mutarm, {"/q", "/t", "/iin", "/oout", "old200k", "new"},
       "out", 3 << 20, true},
  };
  // clang-format on
  for (const program* prog : {&mutar, &mutarm})
    if (startlimit(*prog, dir) == 0)
      GTEST_SKIP() << prog->path << " does not start under 256 MiB of address space, as in a "
                   << "sanitizer build, which reserves far more";
  int aftersome = 0;  // runs that failed after some output
  for (const sweepcase& c : cases) {
    SCOPED_TRACE(c.name);
    bool quiet = c.args[0] == "/q";
    outcome full = runbounded(*c.prog, c.args, dir, 0);
    std::string fullout = c.outfile ? readfile(dir.file(c.outfile)) : full.out;
    ASSERT_LE(full.code, 1) << full.err;
    ASSERT_FALSE(fullout.empty());
    rlim_t start = startlimit(*c.prog, dir);
    int failures = 0;
    for (rlim_t limit = start;; limit += c.step) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      if (c.outfile) unlink(dir.file(c.outfile).c_str());
      outcome r = runbounded(*c.prog, c.args, dir, limit);
      std::string out = c.outfile ? readfile(dir.file(c.outfile)) : r.out;
      ASSERT_EQ(r.signal, 0);
      // Long arguments take room of their own: just above the start limit
      // the loader may still fail before the program runs at all.
      if (!r.started && limit < start + 4 * c.step) continue;
      ASSERT_TRUE(r.started) << r.err;
      std::string message = r.err.substr(c.prog->banner.size());
      if (r.code == full.code) {
        EXPECT_EQ(out, fullout);
        EXPECT_EQ(message, full.err.substr(c.prog->banner.size()));
        break;
      }
      if (c.setupfailure && r.code == 3 &&
          message == (quiet ? "" : "Error setting up file I/O.\r\n"))
        continue;
      failures++;
      aftersome += !out.empty();
      ASSERT_EQ(r.code, 4);
      EXPECT_EQ(message, quiet ? "" : nomemory);
      EXPECT_EQ(fullout.compare(0, out.size(), out), 0)
          << "the output is no beginning of the run's";
      ASSERT_LT(limit, rlim_t(1) << 30) << "no limit lets the run succeed";
    }
    EXPECT_GT(failures, 0) << "the sweep began where the run already succeeds";
  }
  EXPECT_GT(aftersome, 0) << "no run failed after writing output";
}

// Fault: the room for OldPatFile's lines was guessed from its first
// 1 MiB, so a list that begins with many empty lines took room for fifteen
// times the lines it holds and failed to load under a limit that the same
// lines in another order load under. The lowest limit, to 1 MiB, under
// which each order loads must not depend on the order.
TEST(Msg, PatternListRoomFollowsItsLines) {
  tempdir dir;
  const std::string empties(1 << 18, '\n');
  std::string longs;
  for (int i = 0; i < 4 * 1024; i++) longs += std::string(998, 'q') + "\n";
  writefile(dir.file("emptyfirst"), empties + longs);
  writefile(dir.file("longfirst"), longs + empties);
  writefile(dir.file("in"), "abc");
  writefile(dir.file("stdin"), "");
  rlim_t start = startlimit(mutarm, dir);
  if (start == 0)
    GTEST_SKIP() << mutarm.path << " does not start under 256 MiB of address space, as in a "
                 << "sanitizer build, which reserves far more";
  std::map<std::string, rlim_t> lowest;
  for (const char* list : {"emptyfirst", "longfirst"}) {
    SCOPED_TRACE(list);
    const std::vector<std::string> args{"/q", "/iin", "/o/dev/null", "/t", list};
    // lo fails, hi loads and ends as a run without matches does.
    rlim_t lo = start, hi = rlim_t(1) << 30;
    ASSERT_EQ(runbounded(mutarm, args, dir, hi).code, 1);
    while (hi - lo > (1 << 20)) {
      rlim_t mid = (lo + hi) / 2;
      outcome r = runbounded(mutarm, args, dir, mid);
      ASSERT_EQ(r.signal, 0);
      ASSERT_TRUE(r.code == 1 || r.code == 4) << r.code;
      (r.code == 1 ? hi : lo) = mid;
    }
    lowest[list] = hi;
  }
  EXPECT_LE(lowest["emptyfirst"], lowest["longfirst"] + (2 << 20));
}

// Eight threads run out of memory at once: the first that does so has the
// failure thrown, as an engine does, and ends the run as a driver does
// with that status; the others fail at once.
int failtogether(int, char**) {
  const int n = 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < n; k++)
    threads.emplace_back([&] {
      ready++;
      while (ready < n) {
      }
      try {
        // What an allocation that cannot be had calls.
        std::get_new_handler()();
      } catch (const std::bad_alloc&) {
        fail(4, "Error allocating required buffers.\n");
      }
    });
  for (std::thread& t : threads) t.join();
  return 0;
}

// Fault: the memory failure guarded its message with a flag that no other
// thread waited on, so a second thread that failed while the first one
// printed ended the process without a word. Threads that run out of memory
// at once end it with the one line, exactly once.
TEST(Msg, ThreadsFailingAtOnceTellOneLine) {
  for (int trial = 0; trial < 20; trial++) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    EXPECT_EXIT(memoryguard(failtogether, 0, nullptr), testing::ExitedWithCode(4),
                "^Error allocating required buffers.\r\n$");
  }
}

// Fault: a split run took the engines' records for each thread, the
// threads' stacks and the chunks' output buffers past its memory probe, so
// a limit that one pass fits and the split run does not ended the run with
// the memory failure, mostly with nothing written. From the lowest limit,
// to 1 MiB, under which one pass (one processor) runs, up through what the
// threads of a split run (four processors at most) take, every limit must
// end the split run as the run ends without a limit.
TEST(Msg, SplitRunsFitWhereOnePassFits) {
  tempdir dir;
  std::mt19937 rng(27);
  std::string olds, news, text;
  for (int i = 0; i < 100000; i++) {
    olds += randomtext(rng, 9, "abcdefghij") + "jq\n";
    news += "R" + std::to_string(i) + "\n";
  }
  while (text.size() < (6u << 20)) text += randomtext(rng, 12, "abcdefghij") + "jq ";
  writefile(dir.file("old"), olds);
  writefile(dir.file("new"), news);
  writefile(dir.file("in"), text);
  writefile(dir.file("stdin"), "");
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int cpus = std::min(4, CPU_COUNT(&set));
  if (cpus < 2) GTEST_SKIP() << "one processor: every run is one pass";
  const struct {
    const char* name;
    const program* prog;
    std::vector<std::string> args;
  } cases[] = {
      {"mutar", &mutar, {"/q", "/iin", "/oout", "/t", "jq", "JQ\\n"}},
      {"mutarm, 100000 lines", &mutarm, {"/q", "/iin", "/oout", "/t", "old", "new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rlim_t start = startlimit(*c.prog, dir);
    if (start == 0)
      GTEST_SKIP() << c.prog->path << " does not start under 256 MiB of address space, as in a "
                   << "sanitizer build, which reserves far more";
    outcome full = runbounded(*c.prog, c.args, dir, 0);
    const std::string want = readfile(dir.file("out"));
    ASSERT_EQ(full.code, 0);
    // lo fails, hi runs.
    rlim_t lo = start, hi = rlim_t(1) << 30;
    while (hi - lo > (1 << 20)) {
      rlim_t mid = (lo + hi) / 2;
      outcome r = runbounded(*c.prog, c.args, dir, mid, 1);
      ASSERT_TRUE(r.code == 0 || r.code == 4) << r.code;
      (r.code == 0 ? hi : lo) = mid;
    }
    // A thread's output buffers, engine room, stack and records with room
    // to spare.
    for (rlim_t limit = hi; limit < hi + rlim_t(cpus) * (16 << 20); limit += 1 << 20) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      unlink(dir.file("out").c_str());
      outcome r = runbounded(*c.prog, c.args, dir, limit, cpus);
      ASSERT_EQ(r.code, 0) << "one pass runs under " << hi;
      ASSERT_TRUE(readfile(dir.file("out")) == want);
    }
  }
}

// The program's standard input is the master side of a pseudo-terminal
// whose slave side the test closes after writing: the program reads
// everything written and then fails with EIO.
outcome runreadfailure(const program& prog, const std::vector<std::string>& args,
                       const tempdir& dir, const std::string& input) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) abort();
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::vector<char*> argv{const_cast<char*>(prog.path)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string out = dir.file("stdout"), err = dir.file("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    close(slave);
    dup2(master, 0);
    close(master);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (chdir(dir.path.c_str()) == 0) execv(prog.path, argv.data());
    _exit(127);
  }
  close(master);
  // In two parts, so that the read that fails most likely follows a read
  // of new bytes in the same call for more.
  size_t half = input.size() / 2;
  EXPECT_EQ(write(slave, input.data(), half), ssize_t(half));
  usleep(50000);
  EXPECT_EQ(write(slave, input.data() + half, input.size() - half), ssize_t(input.size() - half));
  close(slave);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readfile(out);
  r.err = readfile(err);
  return r;
}

// Fault: a read error mid-run lost every byte the engine had processed,
// which still sat in its output stage. What was read before the error is
// written, short of the bytes that might still begin a match.
TEST(Msg, ReadErrorKeepsOutputProducedBeforeIt) {
  tempdir dir;
  std::string input;
  for (int i = 0; i < 240; i++) input += "say hello\n";
  std::string replaced;
  for (int i = 0; i < 240; i++) replaced += "say HI\n";
  writefile(dir.file("old"), "hello\n");
  writefile(dir.file("new"), "HI\n");
  // At most oldlen - 1 bytes wait to be decided, each written as two on a
  // text-mode standard output.
  const size_t undecided = 2 * (5 - 1);
  const struct {
    const char* name;
    const program* prog;
    std::vector<std::string> args;
    const char* file;  // where the output goes, null: standard output
    std::string want;  // the whole output the same input gives without the error
  } cases[] = {
      {"mutar /o", &mutar, {"/t", "/oout", "hello", "HI"}, "out", replaced},
      {"mutar, standard output", &mutar, {"hello", "HI"}, nullptr, crlf(replaced)},
      {"mutarm /o", &mutarm, {"/t", "/oout", "old", "new"}, "out", replaced},
      {"mutarm, standard output", &mutarm, {"old", "new"}, nullptr, crlf(replaced)},
      {"mutar, output fails too", &mutar, {"/o/dev/full", "/t", "hello", "HI"}, "/dev/full", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    outcome r = runreadfailure(*c.prog, c.args, dir, input);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, c.prog->banner + "I/O error. Aborting.\r\n");
    std::string got = !c.file ? r.out : c.file[0] == '/' ? "" : readfile(dir.file(c.file));
    EXPECT_EQ(c.want.compare(0, got.size(), got), 0) << "got " << testing::PrintToString(got);
    EXPECT_GE(got.size() + undecided, c.want.size()) << "got " << got.size() << " bytes";
  }
}

}  // namespace
