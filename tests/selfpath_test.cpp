#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "tests/testutil.h"

namespace {

// Where /proc is missing, the program's own file is found from argv[0] as
// the shell found it.
TEST(Selfpath, PathSearchForArgv0) {
  tempdir dir;
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
  for (const std::string& d : {a, b, c}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  // In a: a file that cannot run and a folder, both named prog; in b the
  // program itself.
  writefile(a + "/prog", "data");
  ASSERT_EQ(chmod((a + "/prog").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((a + "/tool").c_str(), 0755), 0);
  for (const char* name : {"prog", "tool"}) {
    writefile(b + "/" + name, "#!/bin/sh\n");
    ASSERT_EQ(chmod((b + "/" + name).c_str(), 0755), 0);
  }
  writefile(c + "/here", "#!/bin/sh\n");
  ASSERT_EQ(chmod((c + "/here").c_str(), 0755), 0);

  struct searchcase {
    const char* name;
    const char* argv0;
    std::string pathvar;  // "null" for an unset PATH
    std::string want;
  };
  const std::string ab = a + ":" + b;
  const searchcase cases[] = {
      {"absolute", "/usr/local/bin/mutar", ab, "/usr/local/bin/mutar"},
      {"relative with a slash", "build/mutar", ab, "build/mutar"},
      {"found in the second entry, past a file that cannot run", "prog", ab, b + "/prog"},
      {"found in the second entry, past a folder", "tool", ab, b + "/tool"},
      {"the first entry that holds it wins", "prog", b + ":" + a, b + "/prog"},
      {"an empty entry is the current folder", "here", a + "::" + b, "./here"},
      {"a trailing empty entry too", "here", ab + ":", "./here"},
      {"not found", "nothere", ab, "nothere"},
      {"PATH unset", "prog", "null", "prog"},
  };
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  ASSERT_EQ(chdir(c.c_str()), 0);
  for (const searchcase& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(pathsearch(t.argv0, t.pathvar == "null" ? nullptr : t.pathvar.c_str()), t.want);
  }
  ASSERT_EQ(chdir(home), 0);
}

}  // namespace
