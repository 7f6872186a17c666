/*
 * Turns a table of cases into real program runs through /bin/sh and checks what each run leaves. A
 * case flows from runcases, which fills a fresh directory and expands its arguments, through runin
 * and shellargs to the shell, then back as streams, exit code and files to compare. The scope
 * guards change the process environment that those runs rely on, so they must be alive while the
 * cases run.
 */
#include "tests/clirun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "common/compat.h"

const program mutar{MUTAR_BIN, "\r\nMutar v4.0 - by the Mutar authors\r\n\r\n"};
const program mutarm{MUTARM_BIN, "\r\nMutarM v4.0 - by the Mutar authors\r\n\r\n"};
const program mutarnobanner{MUTAR_BIN, ""};
const program mutarmnobanner{MUTARM_BIN, ""};

envvar::envvar(const char* n, const char* value) : name(n) {
  // A separate flag keeps "unset" apart from "set but empty". The old value is copied before the
  // change because setenv or unsetenv may invalidate getenv's pointer.
  const char* was = getenv(n);
  had = was != nullptr;
  if (had) before = was;
  if (value)
    setenv(n, value, 1);
  else
    unsetenv(n);
}

envvar::~envvar() {
  if (had)
    setenv(name.c_str(), before.c_str(), 1);
  else
    unsetenv(name.c_str());
}

compatrules::compatrules(const char* value) : env("MUTAR_COMPAT", value), wasdos(dosON) {
  // Only the exact word "dos" turns the rules on; null, "" and "DOS" all give false.
  dosON = value && strcmp(value, "dos") == 0;
}

compatrules::~compatrules() { dosON = wasdos; }

namespace {

// The tests were written for the DOS rules; those that check Linux
// behaviour ask for it with compatrules.
[[maybe_unused]] const bool dosrules = [] {
  // Overwrites a value inherited from the caller's environment.
  setenv("MUTAR_COMPAT", "dos", 1);
  dosON = true;
  return true;
}();

std::string expand(const std::string& text, const tempdir& dir) {
  std::string s;
  for (char c : text) {
    // With the directory /tmp/t, "/i@in" becomes "/i/tmp/t/in"; there is no escape for a literal
    // "@".
    if (c == '@')
      s += dir.path + "/";
    else
      s += c;
  }
  return s;
}

}  // namespace

std::vector<std::string> shellargs(const program& prog, const std::string& dir,
                                   const std::vector<std::string>& args,
                                   const std::string& redirect, bool boundedON) {
  // "sh" fills $0 and dir is $1, so after the shift "$@" is the program and its arguments. The cd
  // comes first so that relative names in redirect land in dir, and redirect stays unquoted so
  // that the shell parses it.
  std::string line = "cd \"$1\" && shift && exec ";
  if (boundedON) line += "timeout -s KILL 10 ";
  line += "\"$@\" " + redirect;
  std::vector<std::string> sh = {"-c", line, "sh", dir, prog.path};
  sh.insert(sh.end(), args.begin(), args.end());
  return sh;
}

runresult runin(const program& prog, const std::string& dir, const std::vector<std::string>& args,
                const std::string& redirect, const std::string& input) {
  return runprog("/bin/sh", shellargs(prog, dir, args, redirect), input);
}

void runcases(const std::vector<clicase>& cases) {
  for (const clicase& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    for (const auto& [name, bytes] : c.files) {
      // Names must not be empty. The map's sorted order puts "d/" before "d/x", so a listed
      // directory exists before its contents are written.
      if (name.back() == '/')
        mkdir(dir.file(name).c_str(), 0755);
      else
        writefile(dir.file(name), bytes);
    }
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, dir));
    runresult r = runin(*c.prog, dir.path, args, c.redirect, c.input);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.prog->banner + expand(c.err, dir));
    // Files not listed in want go unchecked.
    for (const auto& [name, bytes] : c.want) {
      if (bytes == absent)
        EXPECT_FALSE(fileexists(dir.file(name))) << name;
      else
        EXPECT_EQ(readfile(dir.file(name)), bytes) << name;
    }
  }
}

std::string helptext(const std::string& textdir, int id) {
  static const std::map<int, std::string> files = {
      {0, "0-usage"},  {1, "1-credits"}, {2, "2-exitcodes"}, {3, "3-examples"},
      {4, "4-macros"}, {5, "5-history"}, {6, "6-info"},      {99, "99-sections"},
  };
  // An id outside the table makes at() throw.
  return readfile(std::string(SOURCE_ROOT) + "/help/text/" + textdir + "/" + files.at(id) + ".txt");
}

std::vector<clicase> everyhelpsection(const program& prog, const std::string& textdir,
                                      const std::string& label) {
  struct ask {
    std::vector<std::string> args;
    int id;
  };
  const ask asks[] = {{{}, 0},      {{"--help"}, 0}, {{"/H"}, 0},  {{"/Hc"}, 1}, {{"/He"}, 2},
                      {{"/Hu"}, 3}, {{"/Hp"}, 4},    {{"/Hh"}, 5}, {{"/Hi"}, 6}, {{"/Hx"}, 99}};
  std::vector<clicase> rows;
  for (const ask& a : asks) {
    std::string name = label;
    for (const std::string& arg : a.args) name += " " + arg;
    // The row keeps a pointer to prog, which must therefore outlive the returned cases.
    rows.push_back({name, &prog, a.args, "", "", {}, crlf(helptext(textdir, a.id)), "", 2, {}});
  }
  return rows;
}
