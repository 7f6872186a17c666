// Help after the strippers that packagers run: each rewrites the program
// file and drops the help block appended to it, and the program then shows
// every help section from its inner copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "help/hxreader.h"
#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

struct builtprogram {
  const program* prog;
  const char* name;
};
const builtprogram builtprograms[] = {{&mutar, "mutar"}, {&mutarm, "mutarm"}};

// Runs tool with args on a copy of each program, then asks the copy for
// every help section. With symbols, the tool must also have dropped the
// symbol table.
void stripandask(const char* tool, const std::vector<std::string>& args, bool symbols) {
  std::string path = findtool(tool);
  if (path.empty()) GTEST_SKIP() << tool << " is not installed (.ci/run installs it)";
  for (const builtprogram& b : builtprograms) {
    SCOPED_TRACE(b.name);
    tempdir dir;
    std::string copy = dir.file(b.name);
    writefile(copy, readfile(b.prog->path));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    std::vector<std::string> line = args;
    line.push_back(copy);
    runresult r = runprog(path, line);
    ASSERT_EQ(r.code, 0) << tool << ": " << r.err;

    // The tool did rewrite the file: nothing is left past the ELF extent,
    // so the appended block is gone.
    std::string bytes = readfile(copy);
    ASSERT_EQ(HXelfextent(copy.c_str()), int64_t(bytes.size()));
    if (symbols) {
      EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << "symbol table kept";
    }

    const program stripped{copy.c_str(), b.prog->banner};
    runcases(everyhelpsection(stripped, b.name, std::string(tool) + " " + b.name));
  }
}

TEST(Strip, Strip) { stripandask("strip", {}, true); }
TEST(Strip, StripDebug) { stripandask("strip", {"--strip-debug"}, false); }
// As Debian's dh_strip strips a program.
TEST(Strip, StripAsDhStrip) {
  stripandask("strip", {"--remove-section=.comment", "--remove-section=.note"}, true);
}
TEST(Strip, ObjcopyStripAll) { stripandask("objcopy", {"--strip-all"}, true); }
TEST(Strip, LlvmStrip) { stripandask("llvm-strip", {}, true); }
TEST(Strip, LlvmObjcopyStripAll) { stripandask("llvm-objcopy", {"--strip-all"}, true); }
TEST(Strip, EuStrip) { stripandask("eu-strip", {}, true); }

}  // namespace
