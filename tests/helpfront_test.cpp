// The help front end: the built programs' help options, their help texts,
// every failure of the help read on damaged copies, paging on a terminal,
// and the examples of section 3 run as written.
#include "help/helpfront.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/msg.h"
#include "help/hxreader.h"
#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

// A program and what its help says of it.
struct programhelp {
  const program* prog;
  const char* name;     // as in the help texts
  const char* textdir;  // its texts in help/text/
  const char* exe;      // the executable's name in the access message
};

const programhelp programs[] = {
    {&mutar, "Mutar", "mutar", "MUTAR"},
    {&mutarm, "MutarM", "mutarm", "MUTARM"},
};

const std::string rule =
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

const std::map<int, std::string> sectionfiles = {
    {0, "0-usage"},  {1, "1-credits"}, {2, "2-exitcodes"}, {3, "3-examples"},
    {4, "4-macros"}, {5, "5-history"}, {6, "6-info"},      {99, "99-sections"},
};

// The texts as the build installs them.
std::string sectiontext(const programhelp& p, int id) {
  return readfile(std::string(SOURCE_ROOT) + "/help/text/" + p.textdir + "/" + sectionfiles.at(id) +
                  ".txt");
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The rule with "> title <" written over its middle.
std::string titleline(const std::string& title) {
  std::string mid = "> " + title + " <";
  size_t side = (rule.size() - mid.size()) / 2;
  return rule.substr(0, side) + mid + rule.substr(side + mid.size());
}

TEST(HelpfrontTexts, RequiredLines) {
  const std::map<int, std::string> titles = {{2, "Exit  Codes"},
                                             {3, "Examples of Use"},
                                             {4, "Pattern  Macros"},
                                             {5, "Program History"},
                                             {6, "General Information"}};
  for (const programhelp& p : programs) {
    SCOPED_TRACE(p.name);
    for (int id = 1; id <= 6; id++) {
      SCOPED_TRACE(id);
      std::vector<std::string> lines = splitlines(sectiontext(p, id));
      ASSERT_GE(lines.size(), 2u);
      if (id == 1) {
        // The credits title is ours to word, to the same rule.
        size_t open = lines[0].find("> "), close = lines[0].rfind(" <");
        ASSERT_NE(open, std::string::npos);
        ASSERT_NE(close, std::string::npos);
        std::string title = lines[0].substr(open + 2, close - open - 2);
        EXPECT_EQ(title.size() % 2, 1u) << title;
        EXPECT_EQ(lines[0], titleline(title));
      } else {
        EXPECT_EQ(lines[0], titleline(titles.at(id)));
      }
      EXPECT_EQ(lines.back(), rule);
    }
    for (int id : {0, 99}) EXPECT_EQ(sectiontext(p, id)[0], '\n') << id;

    std::string name = p.name;
    std::vector<std::string> usage = splitlines(sectiontext(p, 0));
    ASSERT_GE(usage.size(), 10u);
    EXPECT_EQ(usage[1], name + " -remove/modify strings; version 4.00");
    EXPECT_EQ(usage[2], std::string(name.size(), '~'));
    std::string syntax =
        name == "Mutar"
            ? "Usage: mutar [/[aHhmqtu]] [/[ioOR]fname] [/[lnpsSeE]#] [OldString] [NewString]"
            : "Usage: mutarm [/<opt>] [/[io]fname] [/[lnNsSeE]#] [OldPatFile] [NewPatFile]";
    auto at = [&](const std::string& line) {
      return std::find(usage.begin(), usage.end(), line) - usage.begin();
    };
    ASSERT_LT(size_t(at(syntax)), usage.size());
    size_t options = size_t(at("Options:"));
    ASSERT_LT(options + 2, usage.size());
    EXPECT_EQ(usage[options + 1].rfind("  /H", 0), 0u);
    EXPECT_EQ(usage[options + 2].rfind("  /h", 0), 0u);
    // One line per option in the list, which ends at an empty line.
    size_t end = options + 1;
    while (end < usage.size() && !usage[end].empty()) end++;
    std::string letters = name == "Mutar" ? "aHhmqtuioORlnpsSeE" : "LaHhmqtuiolnNbBpsSeE";
    for (char c : letters) {
      int found = 0;
      for (size_t i = options + 1; i < end; i++)
        found += usage[i].rfind(std::string("  /") + c, 0) == 0 ? 1 : 0;
      EXPECT_EQ(found, 1) << c;
    }
    EXPECT_NE(usage[usage.size() - 2].find("h at the \"::MORE::\" prompt"), std::string::npos);
    EXPECT_NE(usage.back().find("\"?\""), std::string::npos);

    std::string list = sectiontext(p, 99);
    EXPECT_NE(list.find("Available Help Sections:\n-=-=-=-=-=-=-=-=-=-=-=-\n"), std::string::npos);
    for (const char* row :
         {"  (none)  usage", "  C  ", "  E  ", "  H  ", "  I  ", "  P  ", "  U  ", "  ?  "})
      EXPECT_NE(list.find(row), std::string::npos) << row;

    // Newest first; the earlier versions share one entry.
    std::string history = sectiontext(p, 5);
    std::vector<std::string> versions = {"Version 4.00"};
    if (name == "Mutar") versions.insert(versions.end(), {"3.11", "3.10", "3.01", "3.00"});
    size_t from = 0;
    for (const std::string& v : versions) {
      size_t k = history.find(v, from);
      EXPECT_NE(k, std::string::npos) << v << " missing or out of order";
      from = k == std::string::npos ? from : k + 1;
    }
    if (name == "MutarM") {
      for (const char* v : {"3.11", "3.10", "3.01", "3.00"})
        EXPECT_EQ(history.find(v), std::string::npos) << v;
    }
  }
  EXPECT_EQ(sectiontext(programs[0], 4), sectiontext(programs[1], 4));
}

struct lettercase {
  std::vector<std::string> args;
  int id;
};

// Without a terminal, /h and a run without arguments write the section whole,
// as /H does.
TEST(Helpfront, EverySectionLetter) {
  const lettercase cases[] = {
      {{}, 0},
      {{"/H"}, 0},
      {{"/h"}, 0},
      {{"/Hc"}, 1},
      {{"/HC"}, 1},
      {{"/hC"}, 1},
      {{"/He"}, 2},
      {{"/HE"}, 2},
      {{"/Hu"}, 3},
      {{"/HU"}, 3},
      {{"/Hp"}, 4},
      {{"/HP"}, 4},
      {{"/Hh"}, 5},
      {{"/HH"}, 5},
      {{"/Hi"}, 6},
      {{"/HI"}, 6},
      {{"/Hx"}, 99},
      {{"/h?"}, 99},
      {{"/h1"}, 99},
      {{"/H?"}, 99},
      {{"/Hcx"}, 1},
      {{"/h", "/x"}, 0},
      {{"/Hc", "/p0"}, 1},
      {{"/q", "/hx"}, 99},
      {{"/iin", "/n2", "/He"}, 2},
  };
  std::vector<clicase> rows;
  for (const programhelp& p : programs) {
    for (const lettercase& c : cases) {
      std::string line = p.name;
      for (const std::string& a : c.args) line += " " + a;
      rows.push_back({line, p.prog, c.args, "", "", {}, crlf(sectiontext(p, c.id)), "", 2, {}});
    }
  }
  runcases(rows);
}

// An option to the left of the help option takes effect first, so one that
// fails ends the run before any help is shown.
TEST(Helpfront, FailingOptionBeforeHelp) {
  struct failcase {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const failcase cases[] = {
      {{"/x", "/h"}, 5, "Unknown argument: /x\r\n"},
      {{"/m/tmp", "/Hc"}, 5, "Unknown argument: /m/tmp\r\n"},
      {{"/p0", "/Hc"}, 6, "Illegal % value: 0\r\n"},
      {{"/s1", "/S2", "/h"}, 6, "Illegal argument: /S2\r\n"},
  };
  std::vector<clicase> rows;
  for (const programhelp& p : programs) {
    for (const failcase& c : cases)
      rows.push_back({std::string(p.name) + " " + c.args[0],
                      p.prog,
                      c.args,
                      "",
                      "",
                      {},
                      "",
                      c.err,
                      c.code,
                      {}});
  }
  runcases(rows);
}

uint32_t getle(const std::string& s, size_t at, int width) {
  return hxgetle(reinterpret_cast<const unsigned char*>(s.data()) + at, width);
}

const unsigned char markerbytes[] = {HXMARKERBYTES};
const std::string marker(reinterpret_cast<const char*>(markerbytes), hxmarkersize);

// The install record's position in an executable's bytes.
size_t recordat(const std::string& exe) {
  size_t at = exe.find(marker);
  EXPECT_NE(at, std::string::npos);
  return at;
}

size_t blockat(const std::string& exe) { return getle(exe, recordat(exe) + hxoffsetfield, 4); }

// exe cut back to its program image with a block of the given sections
// appended in their place, texts stored with their NUL as given.
std::string withblock(const std::string& exe,
                      const std::vector<std::pair<int16_t, std::string>>& sections) {
  return exe.substr(0, blockat(exe)) + hxwriteblock(sections);
}

// A text of n bytes, NUL included, in lines of 40.
std::string textof(size_t n) {
  std::string s;
  while (s.size() + 1 < n) s += (s.size() + 2) % 41 == 0 ? '\n' : 'a';
  if (!s.empty()) s.back() = '\n';
  return s + '\0';
}

// Ways to damage a copy of a built program.
std::string clearflag(const std::string& exe) {
  std::string d = exe;
  d[recordat(d) + 16] = 0;
  return d;
}
std::string flagtwo(const std::string& exe) {
  std::string d = exe;
  d[recordat(d) + 16] = 2;
  return d;
}
std::string tagnotnul(const std::string& exe) {
  std::string d = exe;
  d[blockat(d) + 11] = 'x';
  return d;
}
std::string cutlasttext(const std::string& exe) { return exe.substr(0, exe.size() - 5); }
// Inside the third entry: the first two are whole, their texts are gone.
std::string cuttable(const std::string& exe) { return exe.substr(0, blockat(exe) + 14 + 25); }
std::string cuttag(const std::string& exe) { return exe.substr(0, blockat(exe) + 6); }
std::string sections0and5(const std::string& exe) {
  return withblock(exe, {{0, textof(100)}, {5, textof(20)}});
}
// Cut exactly at the block offset: the file holds nothing past its ELF
// extent, as after a stripper, and the inner copy is read.
std::string cutatblock(const std::string& exe) { return exe.substr(0, blockat(exe)); }
std::string cutatblockflagcleared(const std::string& exe) { return clearflag(cutatblock(exe)); }
// A block of other texts appended one byte past the extent, the record
// pointing at it: the offset differs from the extent, so the file counts
// as rewritten and the inner copy is read, not this block.
std::string movedblock(const std::string& exe) {
  std::string d =
      exe.substr(0, blockat(exe)) + "j" + hxwriteblock({{0, textof(100)}, {1, textof(20)}});
  std::string offset;
  hxputle(offset, uint32_t(blockat(exe) + 1), 4);
  d.replace(recordat(d) + hxoffsetfield, 4, offset);
  return d;
}
std::string oversized(const std::string& exe) {
  return withblock(exe, {{0, textof(16001)}, {99, textof(9)}});
}

struct damagecase {
  const char* name;
  std::string (*damage)(const std::string& exe);
  std::vector<std::string> args;
  int code;
  std::string err;  // after the banner
  int shown;        // the section written, -1 for none
};

TEST(Helpfront, DamagedCopies) {
  const std::string corrupted = "File is corrupted!\r\n";
  const std::string memory = "Memory allocation problem.\r\n";
  const damagecase cases[] = {
      {"installed flag cleared", clearflag, {"/Hc"}, 7, corrupted, -1},
      {"installed flag 2, no arguments", flagtwo, {}, 7, corrupted, -1},
      {"installed flag cleared, /q before /hx", clearflag, {"/q", "/hx"}, 7, corrupted, -1},
      {"installed flag cleared, /q before --help", clearflag, {"/q", "--help"}, 7, corrupted, -1},
      {"tag's twelfth byte not NUL", tagnotnul, {"/H"}, 7, corrupted, -1},
      {"cut inside the tag", cuttag, {}, 7, corrupted, -1},
      {"last text cut short", cutlasttext, {"/Hx"}, 7, corrupted, -1},
      {"last text cut short, earlier text intact", cutlasttext, {"/Hc"}, 2, "", 1},
      {"cut inside the section table", cuttable, {"/Hc"}, 7, corrupted, -1},
      {"no section with that id", sections0and5, {"/Hc"}, 7, corrupted, -1},
      {"section of 16001 bytes with its NUL", oversized, {}, 4, memory, -1},
      {"section of 16001 bytes, /q before /H", oversized, {"/q", "/H"}, 4, memory, -1},
      // Deliberately changed: a file cut exactly at the block offset shows
      // its help from the inner copy, where it used to end with exit 7.
      {"cut at the block offset", cutatblock, {"/Hc"}, 2, "", 1},
      {"cut at the block offset, no arguments", cutatblock, {}, 2, "", 0},
      {"cut at the block offset, flag cleared", cutatblockflagcleared, {"/Hc"}, 7, corrupted, -1},
      {"block moved past the extent", movedblock, {"/Hc"}, 2, "", 1},
  };
  for (const programhelp& p : programs) {
    SCOPED_TRACE(p.name);
    const std::string built = readfile(p.prog->path);
    for (const damagecase& c : cases) {
      tempdir dir;
      std::string copy = dir.file(p.textdir);
      writefile(copy, c.damage(built));
      ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
      const program damaged{copy.c_str(), p.prog->banner};
      runcases({{c.name,
                 &damaged,
                 c.args,
                 "",
                 "",
                 {},
                 c.shown < 0 ? "" : crlf(sectiontext(p, c.shown)),
                 c.err,
                 c.code,
                 {}}});
    }
  }
}

// The reader's limit is inclusive: a text of exactly 16000 bytes with its
// NUL is shown whole.
TEST(Helpfront, SectionOfExactly16000Bytes) {
  tempdir dir;
  std::string copy = dir.file("mutar");
  std::string text = textof(16000);
  writefile(copy, withblock(readfile(mutar.path), {{0, text}, {99, textof(9)}}));
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  const program withtext{copy.c_str(), mutar.banner};
  runcases({{"16000 bytes",
             &withtext,
             {"/H"},
             "",
             "",
             {},
             crlf(text.substr(0, text.size() - 1)),
             "",
             2,
             {}}});
}

// The program's own file always opens through /proc/self/exe, so the
// front end is given a path that does not open. The test program's own
// install record is marked installed, as in a built program, so that the
// read gets as far as opening the file.
struct accesscase {
  const char* option;
  unsigned char outputon;  // outputON when the help starts
  bool printed;
};

TEST(HelpfrontCore, ExecutableThatDoesNotOpen) {
  const accesscase cases[] = {
      {nullptr, 1, true},
      {"/Hc", 1, true},
      {"/hx", 1, true},
      // /q to the left of a help option does not silence it.
      {"/Hc", 0, true},
      // Without arguments outputON decides; it cannot be 0 there in a
      // program, but the front end still asks.
      {nullptr, 0, false},
  };
  for (const programhelp& p : programs) {
    SCOPED_TRACE(p.name);
    std::string access = std::string("Could not access ") + p.exe + ".EXE!\n";
    helpprogram prog{"ignored", access.c_str()};
    for (const accesscase& c : cases) {
      SCOPED_TRACE(c.option ? c.option : "no arguments");
      auto run = [&] {
        HXsetNoPrintErrors();
        hxinstall[16] = 1;
        outputON = c.outputon;
        helpfrontat(prog, c.option, "/nonexistent/mutar");
      };
      std::string pattern =
          c.printed ? std::string("^Could not access ") + p.exe + "\\.EXE!\r\n$" : "^$";
      EXPECT_EXIT(run(), testing::ExitedWithCode(8), pattern);
    }
  }
}

// A program path that names no regular file cannot be the program's file.
// Where /proc is hidden the path comes from argv[0], which may name a FIFO:
// its open once waited for a writer forever (the alarm ends such a wait
// here). A directory and a device are no program file either.
TEST(HelpfrontCore, ProgramPathThatIsNoRegularFile) {
  tempdir dir;
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string paths[] = {fifo, dir.path, "/dev/null"};
  const programhelp& p = programs[0];
  std::string access = std::string("Could not access ") + p.exe + ".EXE!\n";
  helpprogram prog{"ignored", access.c_str()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto run = [&] {
      alarm(5);
      HXsetNoPrintErrors();
      hxinstall[16] = 1;
      outputON = 1;
      helpfrontat(prog, "/Hc", path.c_str());
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(8),
                std::string("^Could not access ") + p.exe + "\\.EXE!\r\n$");
  }
}

// The terminal shows the line ends as CR LF; compare without the CRs.
std::string nocr(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != '\r') t += c;
  return t;
}

std::string firstlines(const std::vector<std::string>& lines, size_t from, size_t n) {
  std::string s;
  for (size_t i = from; i < from + n; i++) s += lines[i] + "\n";
  return s;
}

const std::string more = "::MORE::";
const std::string erase = "\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b";

// Runs the program with args on a new pseudo-terminal.
void execprog(const programhelp& p, const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(p.prog->path)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(p.prog->path, argv.data());
}

// A run without arguments pages the usage, and so does "--help" where the
// first pattern stands.
TEST(HelpfrontConsole, NoArgumentsPagesTheUsage) {
  const programhelp& p = programs[0];
  std::vector<std::string> usage = splitlines(sectiontext(p, 0));
  ASSERT_GT(usage.size(), 46u);
  std::string banner = nocr(p.prog->banner);

  const std::vector<std::string> cases[] = {{}, {"--help"}, {"/m", "--help", "X"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.back());
    ptychild t([&] { execprog(p, args); });
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(t.waitfor(more)) << t.seen;
    EXPECT_EQ(nocr(t.seen), banner + firstlines(usage, 0, 23) + more);
    ASSERT_TRUE(t.waitkeymode());

    size_t mark = t.seen.size();
    ASSERT_EQ(write(t.master, " ", 1), 1);
    ASSERT_TRUE(t.waitfor(more, mark)) << t.seen.substr(mark);
    EXPECT_EQ(nocr(t.seen.substr(mark)), erase + firstlines(usage, 23, 23) + more);

    mark = t.seen.size();
    ASSERT_EQ(write(t.master, "q", 1), 1);
    int status = t.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    t.drain();
    EXPECT_EQ(nocr(t.seen.substr(mark)), erase);
    termios after = t.settings();
    EXPECT_EQ(after.c_lflag, t.initial.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], t.initial.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], t.initial.c_cc[VTIME]);
  }
}

// Ctrl-Z at the prompt, then fg, under an interactive shell with job
// control: the stop gives the shell line mode with echo, fg takes one key
// at a time again and shows the prompt once more, and a single q with no
// Enter ends the pager. The shell does no line editing (dash, or else bash
// without it), so it leaves the terminal's settings alone and what the test
// sees at the stop is the program's doing.
TEST(HelpfrontConsole, StopAndForegroundUnderAShell) {
  ptychild t([] {
    setenv("PS1", "$ ", 1);
    unsetenv("ENV");
    execl("/bin/dash", "sh", "-i", static_cast<char*>(nullptr));
    execl("/bin/bash", "bash", "--norc", "--noediting", "-i", static_cast<char*>(nullptr));
  });
  ASSERT_GT(t.pid, 0);
  ASSERT_TRUE(t.waitfor("$ ")) << t.seen;
  std::string line = std::string(mutar.path) + " /hu\n";
  ASSERT_EQ(write(t.master, line.data(), line.size()), ssize_t(line.size()));
  ASSERT_TRUE(t.waitfor(more)) << t.seen;
  ASSERT_TRUE(t.waitkeymode());

  size_t mark = t.seen.size();
  ASSERT_EQ(write(t.master, "\x1a", 1), 1);
  ASSERT_TRUE(t.waitfor("Stopped", mark)) << t.seen.substr(mark);
  ASSERT_TRUE(t.waitfor("$ ", t.seen.find("Stopped", mark))) << t.seen.substr(mark);
  termios stopped = t.settings();
  EXPECT_EQ(stopped.c_lflag, t.initial.c_lflag);
  EXPECT_EQ(stopped.c_cc[VMIN], t.initial.c_cc[VMIN]);

  mark = t.seen.size();
  ASSERT_EQ(write(t.master, "fg\n", 3), 3);
  ASSERT_TRUE(t.waitfor("\r" + more, mark)) << t.seen.substr(mark);
  ASSERT_TRUE(t.waitkeymode());

  mark = t.seen.size();
  ASSERT_EQ(write(t.master, "q", 1), 1);
  ASSERT_TRUE(t.waitfor("$ ", mark)) << t.seen.substr(mark);
  EXPECT_EQ(t.seen.substr(mark, erase.size()), erase);
  termios after = t.settings();
  EXPECT_EQ(after.c_lflag, t.initial.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], t.initial.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], t.initial.c_cc[VTIME]);

  mark = t.seen.size();
  ASSERT_EQ(write(t.master, "echo rc=$?\n", 11), 11);
  EXPECT_TRUE(t.waitfor("rc=2", mark)) << t.seen.substr(mark);
  ASSERT_EQ(write(t.master, "exit\n", 5), 5);
  int status = t.wait();
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

// A terminal that hangs up under the pager (SIGHUP ignored, as under
// nohup) can show nothing more: the help text did not reach its reader.
TEST(HelpfrontConsole, HungUpTerminalIsAnIOError) {
  const programhelp& p = programs[1];
  ptychild t([&] {
    signal(SIGHUP, SIG_IGN);
    execprog(p, {"/hu"});
  });
  ASSERT_GT(t.pid, 0);
  ASSERT_TRUE(t.waitfor(more)) << t.seen;
  ASSERT_TRUE(t.waitkeymode());
  close(t.master);
  t.master = -1;
  int status = t.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

// An example command line split as a shell would: blanks separate words,
// single quotes keep what they hold, < and > redirect from and to a file.
struct shellline {
  std::vector<std::string> args;  // without the program name
  std::string redirect;           // "<file" and ">file", for the shell to carry out
};

shellline parseline(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inword = false, quoted = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      inword = true;
    } else if (c == ' ' && !quoted) {
      if (inword) words.push_back(word);
      word.clear();
      inword = false;
    } else {
      word += c;
      inword = true;
    }
  }
  if (inword) words.push_back(word);
  shellline s;
  for (size_t i = 1; i < words.size(); i++) {
    if ((words[i] == "<" || words[i] == ">") && i + 1 < words.size()) {
      s.redirect += " " + words[i] + words[i + 1];
      i++;
    } else {
      s.args.push_back(words[i]);
    }
  }
  return s;
}

struct examplecase {
  std::string line;                          // as in the text, after "  $ "
  bool shown;                                // false: a variant the text only tells of
  std::map<std::string, std::string> files;  // present before the run
  int code;
  std::map<std::string, std::string> want;  // files after the run
  std::vector<std::string> err;             // lines that standard error holds
  bool linuxON = false;  // run under the Linux rules, which alone have file names
};

void runexamples(const programhelp& p, const std::vector<examplecase>& cases) {
  std::string text = sectiontext(p, 3);
  std::set<std::string> inthetext, tested;
  for (const std::string& l : splitlines(text))
    if (l.rfind("  $ ", 0) == 0) inthetext.insert(l.substr(4));
  for (const examplecase& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.shown) tested.insert(c.line);
    std::optional<compatrules> rules;
    if (c.linuxON) rules.emplace(nullptr);
    tempdir dir;
    for (const auto& [name, bytes] : c.files) writefile(dir.file(name), bytes);
    // In their own directory, as a user would run them.
    shellline s = parseline(c.line);
    runresult r = runin(*p.prog, dir.path, s.args, s.redirect);
    EXPECT_EQ(r.code, c.code);
    for (const auto& [name, bytes] : c.want) EXPECT_EQ(readfile(dir.file(name)), bytes) << name;
    for (const std::string& e : c.err)
      EXPECT_NE(r.err.find(e + "\r\n"), std::string::npos) << e << "\n" << r.err;
  }
  EXPECT_EQ(tested, inthetext) << "every example of the text, and only those, is tested";
}

TEST(HelpfrontExamples, MutarRunsAsTheTextSays) {
  const std::string report = "A colour chart.\nThe colour wheel.\n";
  const std::string done = "A color chart.\nThe color wheel.\n";
  // clang-format off
  runexamples(programs[0], {
      {"mutar /ireport.txt /oreport2.txt colour color", true, {{"report.txt", report}},
       0, {{"report2.txt", done}}, {}},
      {"mutar /ireport.txt /oreport2.txt colour color", false,
       {{"report.txt", report}, {"report2.txt", "old\n"}}, 3, {{"report2.txt", "old\n"}},
       {"Output file already present."}},
      {"mutar /ireport.txt /oreport2.txt /t colour color", false,
       {{"report.txt", report}, {"report2.txt", "old\n"}}, 0, {{"report2.txt", done}}, {}},
      {"mutar /ireport.txt /oreport2.txt /a colour color", false,
       {{"report.txt", report}, {"report2.txt", "old\n"}}, 0, {{"report2.txt", "old\n" + done}},
       {}},
      {"mutar /m colour color < report.txt > report2.txt", true, {{"report.txt", report}},
       0, {{"report2.txt", crlf(done)}},
       {"Input File: con", "Output File: con", "Pattern Was Present On Command Line",
        "Total Number Replacements Performed: 2"}},
      {"mutar /idos.txt /ounix.txt '\\x0d\\x0a' '\\x0a'", true, {{"dos.txt", "one\r\ntwo\r\n"}},
       0, {{"unix.txt", "one\ntwo\n"}}, {}},
      {"mutar /ipage.html /opage.txt /t '<br>'", true,
       {{"page.html", "a<br>b<br>\n"}, {"page.txt", "old\n"}}, 0, {{"page.txt", "ab\n"}}, {}},
      {"mutar /w.bak colour color report.txt notes.txt", true,
       {{"report.txt", report}, {"notes.txt", "no match\n"}}, 0,
       {{"report.txt", done}, {"report.txt.bak", report}, {"notes.txt", "no match\n"}}, {}, true},
      {"mutar /w /f colour color < names.txt", true,
       {{"report.txt", report}, {"names.txt", "report.txt\n"}}, 0, {{"report.txt", done}}, {}, true},
      {"mutar /d colour color report.txt notes.txt", true,
       {{"report.txt", report}, {"notes.txt", "no match\n"}}, 0, {{"report.txt", report}}, {}, true},
  });
  // clang-format on
}

TEST(HelpfrontExamples, MutarmRunsAsTheTextSays) {
  const programhelp& p = programs[1];
  const std::string oldpats = "colour\nflavour\n[draft]\n", newpats = "color\nflavor\n";
  // The text shows both files side by side.
  EXPECT_NE(sectiontext(p, 3).find("    old.txt        new.txt\n"
                                   "    colour         color\n"
                                   "    flavour        flavor\n"
                                   "    [draft]\n"),
            std::string::npos);
  const std::string report = "[draft] A colour chart.\nThe flavour of colour.\n";
  const std::string done = " A color chart.\nThe flavor of color.\n";
  std::map<std::string, std::string> files = {
      {"old.txt", oldpats}, {"new.txt", newpats}, {"report.txt", report}};
  std::map<std::string, std::string> present = files;
  present["report2.txt"] = "old\n";
  // clang-format off
  runexamples(p, {
      {"mutarm /ireport.txt /oreport2.txt old.txt new.txt", true, files,
       0, {{"report2.txt", done}}, {}},
      {"mutarm /ireport.txt /oreport2.txt old.txt new.txt", false, present,
       3, {{"report2.txt", "old\n"}}, {"Output file already present."}},
      {"mutarm /ireport.txt /oreport2.txt /t old.txt new.txt", false, present,
       0, {{"report2.txt", done}}, {}},
      {"mutarm /ireport.txt /oreport2.txt /a old.txt new.txt", false, present,
       0, {{"report2.txt", "old\n" + done}}, {}},
      {"mutarm /m old.txt new.txt < report.txt > report2.txt", true, files,
       0, {{"report2.txt", crlf(done)}},
       {"Input File: con", "Output File: con", "Old Pattern File: old.txt",
        "New Pattern File: new.txt", "Pattern Files Buffered In Memory",
        "Total Number Replacements Performed: 4"}},
      {"mutarm /w old.txt new.txt report.txt notes.txt", true,
       {{"old.txt", oldpats}, {"new.txt", newpats}, {"report.txt", report},
        {"notes.txt", "no match\n"}},
       0, {{"report.txt", done}, {"notes.txt", "no match\n"}}, {}, true},
      {"mutarm /d old.txt new.txt report.txt notes.txt", true,
       {{"old.txt", oldpats}, {"new.txt", newpats}, {"report.txt", report},
        {"notes.txt", "no match\n"}},
       0, {{"report.txt", report}}, {}, true},
  });
  // clang-format on
}

}  // namespace
