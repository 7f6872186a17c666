// Helpers for tests that run the built programs.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/runopts.h"

struct runresult {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with args, feeding input on standard input; captures both
// output streams and the exit code. Never waits on a terminal.
runresult runprog(const std::string& program, const std::vector<std::string>& args,
                  const std::string& input = "");

// As runprog, with the program's user and group ids (real, effective and
// saved) set to uid and gid and no supplementary groups; needs root. When
// the ids cannot be set, switchfailed(result) is true.
runresult runprogas(uid_t uid, gid_t gid, const std::string& program,
                    const std::vector<std::string>& args, const std::string& input = "");
bool switchfailed(const runresult& r);

// A fresh empty directory for one test, removed when the object goes.
struct tempdir {
  tempdir();
  ~tempdir();
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

void writefile(const std::string& path, const std::string& bytes);

// What text looks like after a text-mode standard stream: LF as CR LF.
std::string crlf(const std::string& text);

// Options for comparing an engine with its oracle on short inputs: now and
// then a start bound, an end bound (bytes or lines) and a cap.
runopts randomranges(std::mt19937& rng);

// The same for inputs of a few thousand bytes: an end bound (bytes or
// lines) below 4000, a start bound below 2000, a cap below 100, and with
// cycles a cycle limit below 2000.
runopts randomlongranges(std::mt19937& rng, bool cycles);

// Up to maxlen bytes drawn from alphabet.
std::string randomtext(std::mt19937& rng, size_t maxlen, const std::string& alphabet);
std::string readfile(const std::string& path);

// A fenced sh block of a document and the text block right after it (its
// standard output), as the documents' tests run them.
struct docblock {
  std::string code;
  std::string want;
  bool haswant = false;  // a text block follows
  int line = 0;          // of the opening fence
};

// Every fenced sh block of the document at path.
std::vector<docblock> shblocks(const std::string& path);

// The path of the first executable file named name in the folders of PATH;
// empty when there is none.
std::string findtool(const std::string& name);
bool fileexists(const std::string& path);

// The names in the folder dir, hidden ones included, sorted.
std::vector<std::string> foldernames(const std::string& dir);

// A child on a new pseudo-terminal that is its controlling terminal; the
// test plays the user on the master side. Every wait is bounded (about
// 10 s), so a fault fails the test instead of hanging it.
struct ptychild {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  std::string seen;   // everything the child wrote, as written
  termios initial{};  // taken before the child can change anything

  // Runs body in the child, with default signal handling; body must end
  // the child (exit or exec).
  explicit ptychild(const std::function<void()>& body);
  ~ptychild();

  termios settings() const;
  // Reads what the child wrote, waiting up to 50 ms for it.
  void drain();
  // Reads until seen holds text at or after from.
  bool waitfor(const std::string& text, size_t from = 0);
  // Waits until the child has switched the terminal to one key at a time.
  bool waitkeymode();
  // The child's wait status, or -1 when it did not end.
  int wait();
};
