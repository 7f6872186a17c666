// The two sets of rules, on both built programs: Linux behaviour by
// default, the DOS rules under MUTAR_COMPAT=dos, and MUTAR_STDIO deciding
// the standard streams in either.
#include "common/compat.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

const std::string mutarbanner = "\nMutar v4.0 - by the Mutar authors\n\n";
const std::string mutarmbanner = "\nMutarM v4.0 - by the Mutar authors\n\n";

// One setting of the two variables, and what it gives.
struct rules {
  const char* name;
  const char* compat;  // MUTAR_COMPAT; null: unset
  const char* stdio;   // MUTAR_STDIO; null: unset
  bool dos;            // the DOS rules
  bool text;           // text-mode standard streams
};

// clang-format off
const rules everyrules[] = {
    {"Linux", nullptr, nullptr, false, false},
    {"Linux, MUTAR_COMPAT empty", "", nullptr, false, false},
    {"Linux, MUTAR_STDIO empty", nullptr, "", false, false},
    {"Linux, MUTAR_STDIO=binary", nullptr, "binary", false, false},
    {"Linux, MUTAR_STDIO=text", nullptr, "text", false, true},
    {"DOS", "dos", nullptr, true, true},
    {"DOS, MUTAR_STDIO empty", "dos", "", true, true},
    {"DOS, MUTAR_STDIO=binary", "dos", "binary", true, false},
    {"DOS, MUTAR_STDIO=text", "dos", "text", true, true},
};
// clang-format on

// Puts the variables of r in place for one scope.
struct inforce {
  compatrules compat;
  envvar stdio;
  explicit inforce(const rules& r) : compat(r.compat), stdio("MUTAR_STDIO", r.stdio) {}
};

// text as a standard stream in the mode of r writes it.
std::string shown(const rules& r, const std::string& text) { return r.text ? crlf(text) : text; }

// A program whose standard error is no terminal: the banner only under
// the DOS rules.
program banner(const rules& r, const char* path, const std::string& text) {
  return {path, r.dos ? shown(r, text) : ""};
}

const std::string report =
    "Input File: con\nOutput File: con\nPattern Was Present On Command Line\n"
    "Bytes Read: 2             Bytes Written: 2\n"
    "Lines Read: 1             Lines Written: 1\n"
    "Total Number Replacements Performed: 1\n";

// Standard input, output and error, in every mode: a pipe and a regular
// file on both ends, mutarm too; messages, the report and help text.
TEST(Compat, StandardStreams) {
  const std::string input(
      "a\r\n\x1a"
      "a\xff\0\n",
      8);
  for (const rules& r : everyrules) {
    SCOPED_TRACE(r.name);
    inforce in(r);
    const program p = banner(r, MUTAR_BIN, mutarbanner);
    const program pm = banner(r, MUTARM_BIN, mutarmbanner);
    // Text mode drops the CR, ends at the 0x1A and says so, and writes LF
    // as CR LF.
    const std::string out = r.text ? "x\r\n" : std::string("x\r\n\x1ax\xff\0\n", 8);
    const std::string stripped = r.text ? "\r\n" : std::string("\r\n\x1a\xff\0\n", 6);
    const std::string told = r.text ? shown(r,
                                            "Standard input ended at a 0x1A byte: the bytes "
                                            "after it were not read.\n")
                                    : "";
    // clang-format off
    runcases({
        {"a pipe both ways", &p, {"a", "x"}, "", input, {}, out, told, 0, {}},
        {"regular files both ways", &p, {"a", "x"}, "<in >out", "", {{"in", input}}, "", told, 0,
         {{"out", out}}},
        {"mutarm, regular files both ways", &pm, {"old"}, "<in >out", "",
         {{"in", input}, {"old", "a\n"}}, "", told, 0, {{"out", stripped}}},
        {"a message", &p, {"/x", "a"}, "", "", {}, "", shown(r, "Unknown argument: /x\n"), 5, {}},
        {"mutarm's message", &pm, {"/x", "old"}, "", "", {}, "",
         shown(r, "Unknown argument: /x\n"), 5, {}},
        {"the report", &p, {"/m", "a", "b"}, "", "a\n", {}, shown(r, "b\n"), shown(r, report), 0,
         {}},
        {"help written whole", &p, {"/Hc"}, "", "", {}, shown(r, helptext("mutar", 1)), "", 2, {}},
        {"help that would page, off a terminal", &p, {"/hc"}, "", "", {},
         shown(r, helptext("mutar", 1)), "", 2, {}},
        {"mutarm's help", &pm, {"/He"}, "", "", {}, shown(r, helptext("mutarm", 2)), "", 2, {}},
    });
    // clang-format on
  }
}

// Whether the banner shows: under the DOS rules on every run; otherwise
// only on a terminal, and never under /q.
struct bannercase {
  const char* name;
  std::vector<std::string> args;
  bool quiet;  // the option loop meets /q
};

// clang-format off
const bannercase bannercases[] = {
    {"no /q", {"/i/dev/null", "a"}, false},
    {"/q", {"/q", "/i/dev/null", "a"}, true},
    {"/q after another option", {"/u", "/q", "/i/dev/null", "a"}, true},
    {"/qx acts as /q", {"/qx", "/i/dev/null", "a"}, true},
    {"/uq acts as /u", {"/uq", "/i/dev/null", "a"}, false},
    {"/q after a help option is never read", {"/Hc", "/q"}, false},
    {"/q as a pattern", {"/i/dev/null", "a", "/q"}, false},
};
// clang-format on

TEST(Compat, BannerOnAPipeOrAFile) {
  for (const rules& r : everyrules) {
    SCOPED_TRACE(r.name);
    inforce in(r);
    const program p = banner(r, MUTAR_BIN, mutarbanner);
    const program pm = banner(r, MUTARM_BIN, mutarmbanner);
    std::vector<clicase> rows;
    for (const bannercase& b : bannercases) {
      bool help = b.args[0] == "/Hc";
      const std::string out = help ? shown(r, helptext("mutar", 1)) : "";
      rows.push_back({b.name, &p, b.args, "", "", {}, out, "", help ? 2 : 1, {}});
      rows.push_back({std::string(b.name) + ", standard error a file",
                      &mutarnobanner,
                      b.args,
                      "2>err",
                      "",
                      {},
                      out,
                      "",
                      help ? 2 : 1,
                      {{"err", p.banner}}});
    }
    rows.push_back({"mutarm", &pm, {"old"}, "", "", {{"old", "a\n"}}, "", "", 1, {}});
    rows.push_back({"mutarm, /q", &pm, {"/q", "old"}, "", "", {{"old", "a\n"}}, "", "", 1, {}});
    runcases(rows);
  }
}

// The banner on a terminal, as the child's standard error.
bool bannershown(const char* path, const std::vector<std::string>& args, const char* banner) {
  std::vector<char*> argv{const_cast<char*>(path)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ptychild t([&] { execv(path, argv.data()); });
  EXPECT_GT(t.pid, 0);
  int status = t.wait();
  EXPECT_TRUE(WIFEXITED(status)) << status << t.seen;
  t.drain();
  return t.seen.find(banner) != std::string::npos;
}

TEST(Compat, BannerOnATerminal) {
  // MUTAR_STDIO changes only how the banner is written.
  for (const rules& r :
       {everyrules[0], everyrules[1], everyrules[4], everyrules[5], everyrules[7]}) {
    SCOPED_TRACE(r.name);
    inforce in(r);
    for (const bannercase& b : bannercases) {
      SCOPED_TRACE(b.name);
      EXPECT_EQ(bannershown(MUTAR_BIN, b.args, "Mutar v4.0 - by the Mutar authors"),
                r.dos || !b.quiet);
    }
    EXPECT_EQ(bannershown(MUTARM_BIN, {"/q", "/i/dev/null", "-"}, "MutarM v4.0 - by"), r.dos);
    EXPECT_TRUE(bannershown(MUTARM_BIN, {"/i/dev/null", "-"}, "MutarM v4.0 - by"));
  }
}

// A numeric option with nothing after its letter: refused outside the DOS
// rules ("/s 100" must not take 100 for the old pattern), 0 under them.
struct emptycase {
  const program* dosprog;
  const char* option;
  std::string dosout;  // from the input "aa"
  std::string doserr;
  int doscode;
};

TEST(Compat, EmptyNumbers) {
  const std::string nobuffers = "Error allocating required buffers.\r\n";
  // clang-format off
  const emptycase cases[] = {
      {&mutar, "/s", "bb", "", 0},   {&mutar, "/S", "bb", "", 0},  {&mutar, "/e", "aa", "", 1},
      {&mutar, "/E", "aa", "", 1},   {&mutar, "/n", "aa", "", 1},  {&mutar, "/l", "bb", "", 0},
      {&mutarm, "/s", "", "", 0},    {&mutarm, "/S", "", "", 0},   {&mutarm, "/e", "aa", "", 1},
      {&mutarm, "/E", "aa", "", 1},  {&mutarm, "/n", "aa", "", 1}, {&mutarm, "/N", "aa", "", 1},
      {&mutarm, "/l", "", nobuffers, 4}, {&mutarm, "/b", "", nobuffers, 4},
      {&mutarm, "/B", "", nobuffers, 4},
  };
  // clang-format on
  std::vector<clicase> dosrows, linuxrows;
  for (const emptycase& c : cases) {
    bool multi = c.dosprog == &mutarm;
    std::vector<std::string> args = {c.option, multi ? "old" : "a"};
    if (!multi) args.push_back("b");
    const std::map<std::string, std::string> files = {{"old", "a\n"}};
    std::string name = std::string(multi ? "mutarm " : "mutar ") + c.option;
    dosrows.push_back({name, c.dosprog, args, "", "aa", files, c.dosout, c.doserr, c.doscode, {}});
    const program* p = multi ? &mutarmnobanner : &mutarnobanner;
    linuxrows.push_back({name,
                         p,
                         args,
                         "",
                         "aa",
                         files,
                         "",
                         std::string("Illegal argument: ") + c.option + "\n",
                         6,
                         {}});
    args.insert(args.begin(), "/q");
    linuxrows.push_back({name + " under /q", p, args, "", "aa", files, "", "", 6, {}});
  }
  // /p alone still means steps of 5.
  std::string line = "Number Matches / % Completed:  0 / 0%";
  int width = 6;
  for (int pct = 5; pct <= 100; pct += 5) {
    std::string value = "0 / " + std::to_string(pct) + "%";
    line += std::string(size_t(width), '\b') + value;
    width = int(value.size());
  }
  line += std::string(39, '\b') + std::string(39, ' ') + std::string(39, '\b');
  const std::string text(1000, 'x');
  linuxrows.push_back({"/p alone",
                       &mutarnobanner,
                       {"/p", "/iin", "/oout", "y"},
                       "",
                       "",
                       {{"in", text}},
                       "",
                       line,
                       1,
                       {{"out", text}}});
  linuxrows.push_back({"a value that is a prefix alone still reads 0",
                       &mutarnobanner,
                       {"/sx", "a", "b"},
                       "",
                       "aa",
                       {},
                       "bb",
                       "",
                       0,
                       {}});
  runcases(dosrows);
  compatrules linux(nullptr);
  runcases(linuxrows);
}

// MUTAR_COMPAT is decided first of all, before MUTAR_STDIO, the banner,
// the options or any help, even under /q; its message ends in LF whatever
// MUTAR_STDIO says.
TEST(Compat, IllegalValues) {
  const std::string compat = "Illegal MUTAR_COMPAT value: ";
  const std::string stdio = "Illegal MUTAR_STDIO value: ";
  struct value {
    const char* compat;
    const char* stdio;
    std::vector<clicase> cases;
  };
  // clang-format off
  const value values[] = {
      {"DOS", nullptr,
       {{"the case counts", &mutarnobanner, {"a"}, "", "a", {}, "", compat + "DOS\n", 6, {}},
        {"before the options", &mutarnobanner, {"/x", "a"}, "", "", {}, "", compat + "DOS\n", 6,
         {}},
        {"even under /q", &mutarnobanner, {"/q", "a"}, "", "", {}, "", compat + "DOS\n", 6, {}},
        {"before help", &mutarnobanner, {"/Hu"}, "", "", {}, "", compat + "DOS\n", 6, {}},
        {"mutarm", &mutarmnobanner, {"old"}, "", "", {{"old", "a\n"}}, "", compat + "DOS\n", 6,
         {}}}},
      {"linux", nullptr,
       {{"another word", &mutarnobanner, {"a"}, "", "", {}, "", compat + "linux\n", 6, {}}}},
      {"dos ", nullptr,
       {{"a space", &mutarmnobanner, {"old"}, "", "", {}, "", compat + "dos \n", 6, {}}}},
      {"x", "bad",
       {{"before MUTAR_STDIO", &mutarnobanner, {"a"}, "", "", {}, "", compat + "x\n", 6, {}}}},
      {"x", "text",
       {{"in LF under MUTAR_STDIO=text", &mutarnobanner, {"a"}, "", "", {}, "", compat + "x\n",
         6, {}}}},
      {nullptr, "Text",
       {{"MUTAR_STDIO, Linux: in LF", &mutarnobanner, {"/q", "a"}, "", "", {}, "",
         stdio + "Text\n", 6, {}},
        {"MUTAR_STDIO, Linux, mutarm", &mutarmnobanner, {"old"}, "", "", {}, "",
         stdio + "Text\n", 6, {}}}},
      {"dos", "Text",
       {{"MUTAR_STDIO, DOS: in CR LF", &mutarnobanner, {"/q", "a"}, "", "", {}, "",
         stdio + "Text\r\n", 6, {}}}},
  };
  // clang-format on
  for (const value& v : values) {
    SCOPED_TRACE(v.compat ? v.compat : "unset");
    compatrules c(v.compat);
    envvar e("MUTAR_STDIO", v.stdio);
    runcases(v.cases);
  }
  // No arguments would page the usage.
  compatrules c("Dos");
  for (const char* path : {MUTAR_BIN, MUTARM_BIN}) {
    runresult r = runprog(path, {});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, compat + "Dos\n");
  }
}

}  // namespace
