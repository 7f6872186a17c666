// The command-line test harness: runs a built program on a table of cases,
// each inside a fresh directory of its own and through the shell, so that
// a case can redirect or close the program's streams, and compares standard
// output, standard error, the exit code and the files left behind, byte for
// byte.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/testutil.h"

// A program under test: where the build put it and the banner it writes to
// standard error before anything else.
struct program {
  const char* path;
  std::string banner;
};

extern const program mutar;
extern const program mutarm;
// The same programs where no banner is written: under Linux behaviour with
// standard error no terminal, or when the run fails before the banner.
extern const program mutarnobanner;
extern const program mutarmnobanner;

// Sets an environment variable for the runs of one scope (value null:
// unsets it) and puts back what was there before.
struct envvar {
  envvar(const char* name, const char* value);
  ~envvar();
  envvar(const envvar&) = delete;
  envvar& operator=(const envvar&) = delete;
  std::string name;
  bool had;
  std::string before;
};

// Every test runs under the DOS rules: the harness sets MUTAR_COMPAT=dos
// for the programs it starts and dosON for the code in the test process
// before the first test. For the scope of a compatrules, MUTAR_COMPAT is
// value instead (null: unset) and dosON follows it.
struct compatrules {
  explicit compatrules(const char* value);
  ~compatrules();
  envvar env;
  bool wasdos;
};

// What a file in clicase::want holds when no file may be at its name.
inline const std::string absent = "<absent>";

struct clicase {
  std::string name;
  const program* prog;
  std::vector<std::string> args;  // "@" stands for the case's directory and a slash
  std::string redirect;           // shell redirections of the program's streams
  std::string input;              // standard input
  // Written before the run; a name ending in "/" makes a directory.
  std::map<std::string, std::string> files;
  std::string out;  // standard output
  std::string err;  // standard error after the banner; "@" as in args
  int code;
  std::map<std::string, std::string> want;  // files after the run, or absent
};

// The arguments of /bin/sh that run prog with args inside dir, its streams
// redirected as redirect says. The arguments travel as positional
// parameters and are never reparsed. With boundedON the program is killed
// after 10 s, so that one that waits forever fails its case instead of
// hanging the test run.
std::vector<std::string> shellargs(const program& prog, const std::string& dir,
                                   const std::vector<std::string>& args,
                                   const std::string& redirect = "", bool boundedON = false);

// Runs prog as shellargs describes, feeding input on standard input.
runresult runin(const program& prog, const std::string& dir, const std::vector<std::string>& args,
                const std::string& redirect = "", const std::string& input = "");

// Runs each case in a fresh directory and compares everything it states.
void runcases(const std::vector<clicase>& cases);

// The help text of section id as the build installs it, from the folder
// textdir ("mutar" or "mutarm") of help/text/.
std::string helptext(const std::string& textdir, int id);

// Cases that ask prog for every help section, each with /H and its letter,
// and the usage through a run without arguments and through --help: each
// writes its section whole and ends with exit code 2. label starts each
// case's name.
std::vector<clicase> everyhelpsection(const program& prog, const std::string& textdir,
                                      const std::string& label);
