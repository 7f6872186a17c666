/*
 * Runs programs and terminal children for the tests, and supplies scratch folders, file access,
 * document parsing and random inputs. runprog and runprogas both go through spawn, which feeds and
 * drains pipes until both output streams end and then reaps the child. ptychild instead keeps its
 * child alive between calls: drain adds terminal output to seen, waitfor and wait call it
 * repeatedly, and the destructor kills whatever was not reaped. The random helpers draw from the
 * caller's generator, so a fixed seed repeats the same cases as long as the order of draws is
 * unchanged.
 */
#include "tests/testutil.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

const char cannotswitch[] = "cannot switch user and group ids\n";

// Runs program as runprog describes; with asuser, under the ids in *asuser.
runresult spawn(const std::string& program, const std::vector<std::string>& args,
                const std::string& input, const std::pair<uid_t, gid_t>* asuser) {
  int inpipe[2], outpipe[2], errpipe[2];
  if (pipe(inpipe) || pipe(outpipe) || pipe(errpipe)) abort();
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so "con" and the pager
    // never reach the terminal the tests run from.
    setsid();
    dup2(inpipe[0], 0);
    dup2(outpipe[1], 1);
    dup2(errpipe[1], 2);
    // The child must drop its copy of the input pipe's write end, or it would never see end of
    // input.
    for (int fd : {inpipe[0], inpipe[1], outpipe[0], outpipe[1], errpipe[0], errpipe[1]}) close(fd);
    // The group ids go first: once the user id is dropped they can no
    // longer be changed.
    if (asuser && (setgroups(0, nullptr) != 0 ||
                   setresgid(asuser->second, asuser->second, asuser->second) != 0 ||
                   setresuid(asuser->first, asuser->first, asuser->first) != 0)) {
      // The terminating NUL is left out, so that the captured text equals the string switchfailed
      // compares with.
      [[maybe_unused]] ssize_t k = write(2, cannotswitch, sizeof cannotswitch - 1);
      _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held the write ends of the output pipes, the reads below would never report
  // end of file.
  close(inpipe[0]);
  close(outpipe[1]);
  close(errpipe[1]);
  // A child may exit without reading its input; the write then fails with EPIPE instead of killing
  // the test process. The setting outlasts this call.
  signal(SIGPIPE, SIG_IGN);
  runresult r;
  size_t sent = 0;
  int infd = inpipe[1];
  if (input.empty()) {
    close(infd);
    infd = -1;
  }
  fcntl(outpipe[0], F_SETFL, O_NONBLOCK);
  fcntl(errpipe[0], F_SETFL, O_NONBLOCK);
  bool outopen = true, erropen = true;
  // The end of both outputs stops the loop, not the end of the input. A read that returns -1
  // leaves its stream open for another round.
  while (outopen || erropen) {
    pollfd fds[3] = {{outpipe[0], POLLIN, 0}, {errpipe[0], POLLIN, 0}, {infd, POLLOUT, 0}};
    poll(fds, infd >= 0 ? 3 : 2, -1);
    char buf[65536];
    if (outopen && (fds[0].revents & (POLLIN | POLLHUP))) {
      ssize_t k = read(outpipe[0], buf, sizeof buf);
      if (k > 0)
        r.out.append(buf, size_t(k));
      else if (k == 0)
        outopen = false;
    }
    if (erropen && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t k = read(errpipe[0], buf, sizeof buf);
      if (k > 0)
        r.err.append(buf, size_t(k));
      else if (k == 0)
        erropen = false;
    }
    if (infd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = write(infd, input.data() + sent, std::min<size_t>(input.size() - sent, 65536));
      if (k > 0) sent += size_t(k);
      // A failed write also ends the sending, since a child that stopped reading is no error here.
      if (k < 0 || sent == input.size()) {
        close(infd);
        infd = -1;
      }
    }
  }
  if (infd >= 0) close(infd);
  close(outpipe[0]);
  close(errpipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported the way shells do it: SIGKILL, number 9, gives 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace

runresult runprog(const std::string& program, const std::vector<std::string>& args,
                  const std::string& input) {
  return spawn(program, args, input, nullptr);
}

runresult runprogas(uid_t uid, gid_t gid, const std::string& program,
                    const std::vector<std::string>& args, const std::string& input) {
  const std::pair<uid_t, gid_t> ids{uid, gid};
  return spawn(program, args, input, &ids);
}

// The code alone is not enough, as a program may exit with 126 on its own account.
bool switchfailed(const runresult& r) { return r.code == 126 && r.err == cannotswitch; }

tempdir::tempdir() {
  // mkdtemp overwrites the X's in place, so this has to be a writable array.
  char tmpl[] = "/tmp/mutartest.XXXXXX";
  path = mkdtemp(tmpl);
}

tempdir::~tempdir() { std::filesystem::remove_all(path); }

void writefile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<docblock> shblocks(const std::string& path) {
  const std::string text = readfile(path);
  const std::string open = "\n```sh\n", next = "\n```text\n", close = "\n```\n";
  std::vector<docblock> blocks;
  size_t at = 0;
  while ((at = text.find(open, at)) != std::string::npos) {
    docblock b;
    b.line = int(std::count(text.begin(), text.begin() + long(at), '\n')) + 2;
    // The search starts at the opening fence's own line feed, which may also begin the closing
    // fence; that way an empty block is found, with empty code.
    size_t end = text.find(close, at + open.size() - 1);
    b.code = text.substr(at + open.size(), end + 1 - at - open.size());
    at = end + close.size();
    // The closing fence's line feed is already consumed and next begins with another, so exactly
    // one empty line must separate the two blocks.
    if (text.compare(at, next.size(), next) == 0) {
      size_t to = text.find(close, at + next.size() - 1);
      b.want = text.substr(at + next.size(), to + 1 - at - next.size());
      b.haswant = true;
      at = to + close.size();
    }
    blocks.push_back(b);
  }
  return blocks;
}

std::string findtool(const std::string& name) {
  const char* path = getenv("PATH");
  std::string rest = path ? path : "";
  for (;;) {
    size_t colon = rest.find(':');
    std::string dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      struct stat st;
      // Folders usually carry execute permission too, so access alone would accept one.
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string::npos) return "";
    rest = rest.substr(colon + 1);
  }
}

bool fileexists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

ptychild::ptychild(const std::function<void()>& body) {
  // The parent keeps slave open until the destructor, so on Linux reading master does not fail
  // with EIO once the child has ended.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
  tcgetattr(master, &initial);
  pid = fork();
  if (pid == 0) {
    close(master);
    login_tty(slave);
    // A test run in the background may inherit ignored signals, and the
    // tests ignore SIGPIPE.
    for (int sig = 1; sig < SIGRTMIN; sig++)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    body();
    _exit(127);
  }
}

ptychild::~ptychild() {
  // wait sets pid to -1 once it has reaped the child, which keeps this from killing an unrelated
  // process that got the same id.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  close(slave);
}

termios ptychild::settings() const {
  termios t{};
  // On Linux, asking the master side gives the settings the child sees on its slave side.
  tcgetattr(master, &t);
  return t;
}

void ptychild::drain() {
  pollfd p = {master, POLLIN, 0};
  if (poll(&p, 1, 50) > 0) {
    char buf[4096];
    ssize_t k = read(master, buf, sizeof buf);
    if (k > 0) seen.append(buf, size_t(k));
  }
}

bool ptychild::waitfor(const std::string& text, size_t from) {
  // Each round waits at most 50 ms, so 200 rounds make the 10 s bound. Output arriving in many
  // small pieces uses the rounds up sooner.
  for (int i = 0; i < 200; i++) {
    if (seen.size() >= from && seen.find(text, from) != std::string::npos) return true;
    drain();
  }
  return false;
}

bool ptychild::waitkeymode() {
  for (int i = 0; i < 200; i++) {
    if (!(settings().c_lflag & ICANON)) return true;
    usleep(50000);
  }
  return false;
}

int ptychild::wait() {
  int status = -1;
  for (int i = 0; i < 200; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return status;
    }
    // Reading on matters here: a child blocked on a full terminal buffer could never exit.
    drain();
  }
  return -1;
}

std::string crlf(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

std::string randomtext(std::mt19937& rng, size_t maxlen, const std::string& alphabet) {
  std::string s;
  // The length runs from 0 to maxlen inclusive. A byte repeated in alphabet is drawn more often,
  // and alphabet must not be empty unless maxlen is 0.
  for (size_t n = rng() % (maxlen + 1); n > 0; n--) s += alphabet[rng() % alphabet.size()];
  return s;
}

runopts randomranges(std::mt19937& rng) {
  runopts o;
  if (rng() % 3 == 0) {
    o.startON = true;
    o.startpos = rng() % 30;
  }
  if (rng() % 3 == 0) {
    o.endON = true;
    o.endpos = rng() % 40;
  }
  // Without a bound the && skips the draw as well, so how many numbers a case consumes depends on
  // its options. Start and end are drawn independently, and the end may lie before the start.
  o.linesON = (o.startON || o.endON) && rng() % 2;
  if (rng() % 4 == 0) {
    o.limitON = true;
    o.maxreps = rng() % 4;
  }
  o.reportON = rng() % 2;
  return o;
}

runopts randomlongranges(std::mt19937& rng, bool cycles) {
  runopts o;
  if (rng() % 2) {
    o.endON = true;
    o.endpos = rng() % 4000;
    o.linesON = rng() % 3 == 0;
  }
  if (rng() % 3 == 0) {
    o.startON = true;
    o.startpos = rng() % 2000;
  }
  if (rng() % 4 == 0) {
    o.limitON = true;
    o.maxreps = rng() % 100;
  }
  if (cycles && rng() % 4 == 0) {
    o.maxrepsON = true;
    o.maxcycles = rng() % 2000;
  }
  o.reportON = rng() % 2;
  return o;
}

std::vector<std::string> foldernames(const std::string& dir) {
  std::vector<std::string> all;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    all.push_back(e.path().filename().string());
  // directory_iterator gives no particular order, so sorting is what lets tests compare whole
  // lists.
  std::sort(all.begin(), all.end());
  return all;
}
