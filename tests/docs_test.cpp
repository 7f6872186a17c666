// The commands and examples of README.md and docs/usage.md, taken from them
// as written: each fenced sh block runs with bash in a fresh folder where
// build names the build folder and include the headers, as at the top of a
// clone, and its standard output must be the text block that follows it.
// README's two top commands, which build, are checked for what they build
// and against the test command of .ci/run; the demo after the build runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

// The build folder, the folder of the built programs.
std::string builddir() {
  std::string bin = MUTAR_BIN;
  return bin.erase(bin.rfind('/'));
}

// Runs code with bash in a fresh folder laid out as a clone's top, with
// the built programs on PATH (as installed) and under their own defaults
// (no MUTAR_COMPAT or MUTAR_STDIO).
runresult runasclone(const std::string& code) {
  tempdir dir;
  std::filesystem::create_symlink(builddir(), dir.file("build"));
  std::filesystem::create_symlink(std::string(SOURCE_ROOT) + "/include", dir.file("include"));
  // The clone's other entries, empty, so that an example that would
  // clash with one of them (make a folder docs, write over a file) fails.
  for (const auto& e : std::filesystem::directory_iterator(SOURCE_ROOT)) {
    const std::string name = e.path().filename().string();
    if (std::filesystem::exists(std::filesystem::symlink_status(dir.file(name)))) continue;
    if (e.is_directory())
      std::filesystem::create_directory(dir.file(name));
    else
      writefile(dir.file(name), "");
  }
  return runprog("/bin/bash",
                 {"-c",
                  "cd \"$1\" && export PATH=\"$1/build:$PATH\" && unset MUTAR_COMPAT MUTAR_STDIO &&"
                  " eval \"$2\"",
                  "bash", dir.path, code});
}

// A block that installs (install_test.cpp runs it, since it writes into
// the build folder), or that needs what a sanitizer build or a build
// without the Python module lacks: the library linked as a plain program,
// or the module.
bool runselsewhere(const docblock& b) {
  if (b.code.find("cmake --install") != std::string::npos ||
      b.code.find("cpack ") != std::string::npos)
    return true;
  if (b.code.find("build/lib/") != std::string::npos && SANITIZED) return true;
  return b.code.find("build/python") != std::string::npos &&
         !std::filesystem::exists(builddir() + "/python");
}

void runblocks(const std::string& doc, size_t skip) {
  std::vector<docblock> blocks = shblocks(std::string(SOURCE_ROOT) + "/" + doc);
  ASSERT_GT(blocks.size(), skip) << doc << " holds no example";
  for (size_t i = skip; i < blocks.size(); i++) {
    const docblock& b = blocks[i];
    SCOPED_TRACE(doc + ":" + std::to_string(b.line));
    if (runselsewhere(b)) continue;
    runresult r = runasclone(b.code);
    EXPECT_EQ(r.code, 0) << r.err;
    if (b.haswant) {
      EXPECT_EQ(r.out, b.want) << r.err;
    }
  }
}

// The line after "# The test command of README.md." in .ci/run.
std::string citestcommand() {
  const std::string ci = readfile(std::string(SOURCE_ROOT) + "/.ci/run");
  const std::string mark = "# The test command of README.md.\n";
  size_t at = ci.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  return ci.substr(at, ci.find('\n', at) + 1 - at);
}

TEST(Readme, TopCommands) {
  std::vector<docblock> blocks = shblocks(std::string(SOURCE_ROOT) + "/README.md");
  ASSERT_GE(blocks.size(), 2u);
  const docblock& first = blocks[0];
  const docblock& second = blocks[1];
  for (const docblock* b : {&first, &second}) {
    SCOPED_TRACE(b->code);
    runresult r = runprog("/bin/bash", {"-n", "-c", b->code});
    EXPECT_EQ(r.code, 0) << r.err;
  }
  // The first builds the two programs alone, then replaces with one.
  const std::string build =
      "cmake -S . -B build && cmake --build build -j2 --target mutar mutarm && ";
  ASSERT_EQ(first.code.substr(0, build.size()), build);
  ASSERT_TRUE(first.haswant);
  runresult r = runasclone(first.code.substr(build.size()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, first.want);
  // The second is the test command that CI runs.
  EXPECT_EQ(second.code, citestcommand());
  EXPECT_NE(second.code.find("ctest --test-dir build"), std::string::npos);
}

TEST(Readme, Examples) { runblocks("README.md", 2); }

TEST(Usage, Examples) { runblocks("docs/usage.md", 0); }

}  // namespace
