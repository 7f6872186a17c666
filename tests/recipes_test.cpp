// Runs the scripts of README.md's Recipes section, taken from it as written,
// with bash against the built programs in a fresh folder, and checks what
// they leave behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

// The fenced sh block of README.md whose first line begins "# name".
std::string recipe(const std::string& name) {
  const std::string readme = readfile(std::string(SOURCE_ROOT) + "/README.md");
  size_t at = readme.find("```sh\n# " + name);
  if (at == std::string::npos) return "";
  at += 6;
  return readme.substr(at, readme.find("```\n", at) - at);
}

struct recipecase {
  std::string name;
  std::string driver;  // bash, run in the folder with the built programs first on PATH
  std::string out;
  std::string err;
};

// Writes each recipe into a fresh folder under its name and runs each
// case's driver there.
void runrecipes(const std::vector<std::string>& scripts, const std::vector<recipecase>& cases) {
  std::string bin = MUTAR_BIN;
  bin.erase(bin.rfind('/'));
  for (const recipecase& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    for (const std::string& name : scripts) {
      std::string text = recipe(name);
      ASSERT_FALSE(text.empty()) << name << " is not in README.md";
      writefile(dir.file(name), text);
    }
    runresult r = runprog("/bin/bash", {"-c", "cd \"$1\" && export PATH=\"$2:$PATH\" && " + c.driver,
                                        "bash", dir.path, bin});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Recipes, InPlace) {
  runrecipes(
      {"inplace.sh"},
      {
          {"keeps the mode, leaves no temporary file",
           "printf 'a colour\\n' >f.txt && chmod 640 f.txt && bash inplace.sh colour color f.txt;"
           "echo $?; cat f.txt; stat -c %a f.txt; ls",
           "0\na color\n640\nf.txt\ninplace.sh\n", ""},
          {"edits the target of a symbolic link",
           "mkdir d && printf colour >d/t.txt && ln -s d/t.txt l && bash inplace.sh colour color l;"
           "echo $?; [ -L l ] && cat d/t.txt && echo && ls d",
           "0\ncolor\nt.txt\n", ""},
          {"many files, nothing in one",
           "printf colour >a && printf x >b && bash inplace.sh colour color a b; echo $?; cat a b",
           "0\ncolorx", ""},
          {"nothing to replace leaves the file untouched",
           "printf x >f && touch -d 2000-01-01 f && bash inplace.sh colour color f; echo $?;"
           "stat -c %y f | cut -c1-10; ls",
           "1\n2000-01-01\nf\ninplace.sh\n", ""},
          {"a failure is told and leaves the file as it was",
           "printf colour >f && bash inplace.sh '\\e' x f; echo $?; cat f; echo; ls",
           "10\ncolour\nf\ninplace.sh\n",
           "inplace.sh: f: not edited (mutar exit 10), left as it was\n"},
          {"a missing file", "bash inplace.sh a b nothere; echo $?; ls", "3\ninplace.sh\n",
           "inplace.sh: nothere: cannot be edited\n"},
          // The input is a FIFO that no one writes, so the run waits until
          // its whole group is stopped, as by a key at the terminal (bash
          // tells of the killed mutar on standard error, sent away).
          {"an interrupt leaves no temporary file",
           "mkfifo fifo && { setsid bash inplace.sh a b fifo 2>/dev/null & } && "
           "for i in $(seq 100); do ls | grep -q 'fifo\\.' && break; sleep 0.1; done && "
           "ls | grep -c 'fifo\\.'; kill -TERM -- -$! && wait $!; echo $?; ls",
           "1\n130\nfifo\ninplace.sh\n", ""},
      });
}

TEST(Recipes, InPlaceKeepsTheOwnerAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
  runrecipes({"inplace.sh"},
             {{"owner and group", "printf colour >f && chown 1234:5678 f && "
                                  "bash inplace.sh colour color f; echo $?; stat -c %u:%g f",
               "0\n1234:5678\n", ""}});
}

TEST(Recipes, ManyFiles) {
  // A mutar ahead on PATH that fails on files named bad.txt.
  const std::string failing =
      "mkdir fake && printf '#!/bin/sh\\ncase \"$3\" in */bad.txt) exit 3;; esac\\n"
      "exec \"$REAL\" \"$@\"\\n' >fake/mutar && chmod +x fake/mutar && "
      "REAL=$(command -v mutar) PATH=\"$PWD/fake:$PATH\" ";
  const std::string tree =
      "mkdir -p t/sub && printf colour >'t/a b.txt' && printf colour >\"t/sub/n$(printf '\\nx').txt\""
      " && printf colour >t/c.md && printf x >t/same.txt && ";
  runrecipes({"inplace.sh", "many.sh"},
             {
                 {"names with spaces and newlines", tree + "bash many.sh t; echo $?; cat t/*.* t/sub/*",
                  "0\ncolorcolourxcolor", ""},
                 {"a file that fails is reported",
                  tree + "printf colour >t/bad.txt && " + failing + "bash many.sh t; echo $?;"
                  "cat 't/a b.txt' t/bad.txt",
                  "1\ncolorcolour",
                  "inplace.sh: t/bad.txt: not edited (mutar exit 3), left as it was\n"
                  "many.sh: some files failed and were left as they were\n"},
             });
}

TEST(Recipes, CountMatches) {
  // Past the 0x1A that a text-mode standard input would stop at.
  const recipecase both = {"a file and a pipe",
                           "printf 'word\\r\\n\\032word word' >f && gzip -k f && bash count.sh f word",
                           "3\n3\n", ""};
  runrecipes({"count.sh"}, {both});
  compatrules linux(nullptr);
  runrecipes({"count.sh"}, {both});
}

TEST(Recipes, NothingReplacedUnderSetE) {
  runrecipes({"sete.sh"},
             {
                 {"exit 1 goes on", "printf x >in.txt && bash sete.sh; echo $?", "done\n0\n",
                  mutar.banner},
                 // A missing in.txt: mutar's own code, not 1.
                 {"exit 3 stops with 3", "bash sete.sh 2>/dev/null; echo $?", "3\n", ""},
             });
  compatrules linux(nullptr);
  runrecipes({"sete.sh"}, {
                              {"exit 1 goes on, no banner",
                               "printf x >in.txt && bash sete.sh; echo $?", "done\n0\n", ""},
                              {"exit 3 stops with 3, quietly", "bash sete.sh; echo $?", "3\n", ""},
                          });
}

TEST(Recipes, TwoColumnListLongestFirst) {
  runrecipes({"pairs.sh"},
             {{"no line shadows a longer one",
               "printf 'var_1\\tA\\nvar_10\\tB\\nvar_2\\tC\\na\\\\b\\tX\\n' >pairs.tsv && "
               "printf 'var_10 var_1 var_2 a\\\\b' >in.txt && bash pairs.sh 2>err; echo $?;"
               "cat out.txt; echo; tr -d '\\r' <err | grep -c . ",
               "0\nB A C X\n1\n", ""}});
  // Without a banner nothing is on standard error.
  compatrules linux(nullptr);
  runrecipes({"pairs.sh"},
             {{"nothing on standard error",
               "printf 'var_1\\tA\\nvar_10\\tB\\n' >pairs.tsv && printf 'var_10 var_1' >in.txt && "
               "bash pairs.sh 2>err; echo $?; cat out.txt; echo; wc -c <err",
               "0\nB A\n0\n", ""}});
}

// GNU parallel on this machine (-S :): files spread as over machines, and
// one file cut into parts at line ends, against one run of mutar. Its exit
// code is the number of jobs that failed. .ci/run installs parallel; where
// it is missing the test says so.
TEST(Recipes, GnuParallel) {
  if (system("command -v parallel >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GNU parallel is not installed";
  runrecipes(
      {"spread.sh", "spreadlist.sh", "parts.sh"},
      {
          {"files spread, names with spaces, one with nothing to replace",
           "printf 'a colour\\n' >'x y.txt' && printf no >b.txt && "
           "bash spread.sh colour color 'x y.txt' b.txt 2>/dev/null; echo $?;"
           "cat 'x y.txt.out' b.txt.out",
           "0\na color\nno", ""},
          {"files spread, two that fail",
           "printf colour >b.txt && "
           "bash spread.sh colour color gone1 b.txt gone2 2>/dev/null; echo $?; cat b.txt.out",
           "2\ncolor", ""},
          {"a list over every .txt file, never over the list itself",
           "printf 'colour\\ngrey\\n' >old.txt && printf 'color\\ngray\\n' >new.txt && "
           "ln -s old.txt link.txt && printf 'colour grey' >'x y.txt' && "
           "bash spreadlist.sh *.txt ./new.txt 2>/dev/null; echo $?; cat 'x y.txt.out'; echo;"
           "ls *.out",
           "0\ncolor gray\nx y.txt.out\n", ""},
          {"one file in parts, CR, 0x1A and parts with nothing to replace",
           "for i in $(seq 4000); do [ $i -le 2000 ] && w=colour || w=grey;"
           "printf '%s %d\\r\\n\\032x\\n' $w $i; done >big && "
           "BLOCK=8k bash parts.sh colour color big out 2>/dev/null; echo $?;"
           "mutar /q /ibig /oref colour color 2>/dev/null; cmp out ref && echo same;"
           "[ $(stat -c %s big) -gt 40000 ] && echo parts",
           "0\nsame\nparts\n", ""},
          {"one part that fails",
           "printf 'colour\\n' >big && "
           "bash parts.sh '\\e' x big out 2>/dev/null; echo $?; wc -c <out",
           "1\n0\n", ""},
      });
}

}  // namespace
