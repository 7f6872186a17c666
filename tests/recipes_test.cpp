// Runs the scripts of docs/recipes.md, taken from it as written,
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

// The fenced sh block of docs/recipes.md whose first line begins "# name".
std::string recipe(const std::string& name) {
  // The document is read anew for each recipe, so a case runs the text as it stands in the docs
  // and a change there needs no copy here.
  const std::string doc = readfile(std::string(SOURCE_ROOT) + "/docs/recipes.md");
  // The name only has to begin the comment line, so a recipe whose name is the start of another's
  // finds whichever block comes first. An absent recipe gives an empty string, which runrecipes
  // turns into a failure.
  size_t at = doc.find("```sh\n# " + name);
  if (at == std::string::npos) return "";
  // Six characters are the fence, its sh and the newline, so the script begins at its own "# name"
  // line.
  at += 6;
  // The newline before the closing fence stays in the script. With no closing fence the count is
  // huge and substr stops at the end of the document.
  return doc.substr(at, doc.find("```\n", at) - at);
}

// The driver as a whole must exit 0, so a case that expects a script to fail prints the script's
// code with echo $? and checks it in out.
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
  // Cuts the program's name and leaves its folder. The path must hold a slash: erase throws when
  // rfind finds none.
  bin.erase(bin.rfind('/'));
  for (const recipecase& c : cases) {
    SCOPED_TRACE(c.name);
    // One folder per case, so the files one driver leaves cannot change the result of the next.
    tempdir dir;
    for (const std::string& name : scripts) {
      std::string text = recipe(name);
      // A failed assertion leaves this function only: the remaining cases are skipped, but the
      // calling test goes on.
      ASSERT_FALSE(text.empty()) << name << " is not in docs/recipes.md";
      writefile(dir.file(name), text);
    }
    // The word after the command string becomes $0, the folder $1 and the programs' folder $2.
    // Passed as arguments, the paths need no quoting of their own, whatever characters they hold.
    runresult r = runprog(
        "/bin/bash",
        {"-c", "cd \"$1\" && export PATH=\"$2:$PATH\" && " + c.driver, "bash", dir.path, bin});
    // This is the code of the driver's last command, so a closing test such as [ -L file ] && echo
    // fails the case when it is false.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Recipes, EveryFileGitTracks) {
  compatrules linux(nullptr);
  if (findtool("git").empty()) GTEST_SKIP() << "git is not installed";
  // Adding to the index is enough to make a file tracked; nothing is committed. The scripts lie
  // one level above r, hence ../rename.sh from r and ../../rename.sh from sub.
  const std::string repo =
      "git init -q r && cd r && mkdir sub && printf 'a colour\\n' >'sub/a b.txt' && "
      "printf colour >ignored.log && printf colour >untracked.txt && printf colour >kept && "
      "printf '*.log\\n' >.gitignore && git add .gitignore 'sub/a b.txt' kept && ";
  // In the first case kept lies above the folder the script starts in and is still changed. The
  // second gives kept another name, so both tracked names have two links and are refused.
  runrecipes(
      {"rename.sh"},
      {
          {"tracked files only, from a subfolder",
           repo + "cd sub && bash ../../rename.sh colour color; echo $?; cd .. && "
                  "cat 'sub/a b.txt' kept ignored.log untracked.txt; echo",
           "0\na color\ncolorcolourcolour\n", ""},
          {"a tracked file that fails is told, the others are done",
           repo + "ln kept kept2 && git add kept2 && bash ../rename.sh colour color; echo $?;"
                  "cat 'sub/a b.txt' kept; echo",
           "3\na color\ncolour\n",
           "kept: has more than one hard link: left as it is.\n"
           "kept2: has more than one hard link: left as it is.\n"},
      });
}

TEST(Recipes, ManyFiles) {
  compatrules linux(nullptr);
  // The x after the newline matters: command substitution strips trailing newlines, so without it
  // the name would hold none.
  const std::string tree =
      "mkdir -p t/sub && printf colour >'t/a b.txt' && printf colour >\"t/sub/n$(printf "
      "'\\nx').txt\""
      " && printf colour >t/c.md && printf x >t/same.txt && ln -s ../c.md t/sub/l.txt && ";
  // c.md still reads colour although the link l.txt points to it, which shows the link was not
  // followed.
  runrecipes(
      {"many.sh"},
      {
          {"names with spaces and newlines, links left out",
           tree + "bash many.sh t; echo $?; cat t/*.* t/sub/n*; [ -L t/sub/l.txt ] && echo",
           "0\ncolorcolourxcolor\n", ""},
          {"a file that fails is reported, the others are done",
           tree + "printf colour >t/bad.txt && ln t/bad.txt t/bad2 && bash many.sh t; echo $?;"
                  "cat 't/a b.txt' t/bad.txt",
           "3\ncolorcolour", "t/bad.txt: has more than one hard link: left as it is.\n"},
      });
}

TEST(Recipes, PreviewWritesNothing) {
  compatrules linux(nullptr);
  // d/c has no match and is not listed. The cat afterwards shows both matching files unchanged.
  runrecipes(
      {"preview.sh"},
      {{"counts per file, in order",
        "mkdir -p d/s && printf 'colour colour' >d/b && printf colour >d/s/a && printf x >d/c && "
        "bash preview.sh colour color d; echo $?; cat d/b d/s/a; echo",
        "d/b: 2 replacements\nd/s/a: 1 replacement\n0\ncolour colourcolour\n", ""}});
}

TEST(Recipes, CountMatches) {
  // Past the 0x1A that a text-mode standard input would stop at.
  const recipecase both = {
      "a file and a pipe",
      "printf 'word\\r\\n\\032word word' >f && gzip -k f && bash count.sh f word", "3\n3\n", ""};
  // One word stands before the 0x1A and two after it, so a read that stopped there would count 1
  // instead of 3.
  runrecipes({"count.sh"}, {both});
  compatrules linux(nullptr);
  runrecipes({"count.sh"}, {both});
}

TEST(Recipes, NothingReplacedUnderSetE) {
  // Standard error is compared whole, so the first case expects exactly the banner, and the second
  // discards it.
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
  // var_1 stands first in the list and is a prefix of var_10: tried in that order, var_10 would
  // become A0 instead of B. Carriage returns are removed before counting, so a line holding
  // nothing else does not count.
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
  // Half the lines of the large file hold grey, so its later parts have nothing to replace and the
  // run must still exit 0. The size check makes sure that the file spans several blocks of 8k;
  // otherwise equal output would prove little about the joins.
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
