// Installing as a packager does: "cmake --install" with and without
// --strip, and the Debian package that CPack makes, extracted and run, and
// checked by lintian. These tests use the build folder (its install rules
// and CPack configuration), so ctest runs them one at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "help/hxreader.h"
#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

const char* const names[] = {"mutar", "mutarm"};

const program& built(const std::string& name) { return name == "mutar" ? mutar : mutarm; }

// Every regular file under root, as paths relative to it.
std::set<std::string> filesunder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), root).string());
  return files;
}

// The installed programs under bin: stripped, without the appended block,
// and showing every help section from their inner copy.
void askstripped(const std::string& bin) {
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    std::string path = bin + "/" + name;
    ASSERT_TRUE(fileexists(path));
    std::string bytes = readfile(path);
    EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << "symbol table kept";
    EXPECT_EQ(HXelfextent(path.c_str()), int64_t(bytes.size())) << "appended block kept";
    const program installed{path.c_str(), built(name).banner};
    runcases(everyhelpsection(installed, name, "installed " + name));
  }
}

// A gzip file as "gzip -9n" writes it: no name, no time stamp, the
// slowest compression. Returns its contents.
std::string gunzipped(const std::string& path) {
  std::string bytes = readfile(path);
  EXPECT_GE(bytes.size(), 18u);
  if (bytes.size() < 18) return "";
  EXPECT_EQ(bytes.substr(0, 3), "\x1F\x8B\x08");
  EXPECT_EQ(bytes[3] & 0x08, 0) << path << " holds a file name";
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << " holds a time stamp";
  EXPECT_EQ(bytes[8], 2) << path << " is not compressed at level 9";
  runresult r = runprog(findtool("gzip"), {"-dc", path});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

TEST(Install, StripStripsAndKeepsHelp) {
  tempdir dir;
  runresult r = runprog(CMAKE_BIN, {"--install", BUILD_DIR, "--prefix", dir.path, "--strip"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  askstripped(dir.file("bin"));
}

// Without --strip the programs are copied byte for byte, appended block
// and all.
TEST(Install, PlainCopiesProgramsAsBuilt) {
  tempdir dir;
  runresult r = runprog(CMAKE_BIN, {"--install", BUILD_DIR, "--prefix", dir.path});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readfile(dir.file("bin/" + name)), readfile(built(name).path));
  }
  std::set<std::string> want = {"bin/mutar", "bin/mutarm", "share/doc/mutar/copyright"};
  if (!findtool("gzip").empty()) {
    want.insert({"share/doc/mutar/changelog.gz", "share/man/man1/mutar.1.gz",
                 "share/man/man1/mutarm.1.gz"});
  } else {
    want.insert({"share/doc/mutar/changelog", "share/man/man1/mutar.1", "share/man/man1/mutarm.1"});
  }
  EXPECT_EQ(filesunder(dir.path), want);
}

// README's install commands as written, from a folder laid out as a
// clone's top with HOME elsewhere; the Debian package's command parses
// (the Package tests make the packages as it does).
TEST(Install, ReadmeCommandsAsWritten) {
  int installs = 0;
  for (const docblock& b : shblocks(std::string(SOURCE_ROOT) + "/README.md")) {
    SCOPED_TRACE("README.md:" + std::to_string(b.line));
    if (b.code.find("cpack ") != std::string::npos) {
      runresult r = runprog("/bin/bash", {"-n", "-c", b.code});
      EXPECT_EQ(r.code, 0) << r.err;
    }
    if (b.code.find("cmake --install") == std::string::npos) continue;
    installs++;
    tempdir dir;
    std::filesystem::create_symlink(BUILD_DIR, dir.file("build"));
    std::filesystem::create_directory(dir.file("home"));
    runresult r = runprog("/bin/bash", {"-c", "cd \"$1\" && HOME=\"$1/home\" && eval \"$2\"",
                                        "bash", dir.path, b.code});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string local = dir.file("home/.local/");
    askstripped(local + "bin");
    for (const std::string& f :
         {std::string("include/mutar/mutar.h"), std::string(LIBDIR) + "/libmutar.a",
          std::string(LIBDIR) + "/pkgconfig/mutar.pc"})
      EXPECT_TRUE(fileexists(local + f)) << f;
    EXPECT_TRUE(std::filesystem::exists(local + LIBDIR + "/libmutar.so.4"));
  }
  EXPECT_EQ(installs, 1);
}

std::string field(const std::string& deb, const std::string& name);

// Makes the Debian packages into dir as "cpack -G DEB" does in the build
// folder, and returns their paths by package name (none after a failure).
std::map<std::string, std::string> makepackages(const tempdir& dir) {
  runresult r = runprog(CPACK_BIN, {"--config", std::string(BUILD_DIR) + "/CPackConfig.cmake", "-G",
                                    "DEB", "-B", dir.path});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  std::map<std::string, std::string> debs;
  for (const std::string& f : filesunder(dir.path))
    if (f.find('/') == std::string::npos && f.size() > 4 && f.substr(f.size() - 4) == ".deb") {
      std::string name = field(dir.file(f), "Package");
      debs[name.substr(0, name.size() - 1)] = dir.file(f);
    }
  if (debs.empty()) ADD_FAILURE() << "cpack made no .deb: " << r.out << r.err;
  return debs;
}

// The package of that name among debs, or a failure.
std::string package(const std::map<std::string, std::string>& debs, const std::string& name) {
  auto it = debs.find(name);
  if (it != debs.end()) return it->second;
  ADD_FAILURE() << "cpack made no package " << name;
  return "";
}

// The tools that building the package needs, or the first that is missing.
std::string missingtool() {
  for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "gzip"})
    if (findtool(tool).empty()) return tool;
  return "";
}

std::string field(const std::string& deb, const std::string& name) {
  runresult r = runprog(findtool("dpkg-deb"), {"--field", deb, name});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

// The copyright file holds LICENSE in Debian's machine-readable format:
// each line indented by a space, an empty line written as " .".
std::string asdep5(const std::string& license) {
  std::string s = " ";
  for (size_t i = 0; i < license.size(); i++) {
    char c = license[i];
    s += c;
    if (c == '\n' && i + 1 < license.size()) s += license[i + 1] == '\n' ? " ." : " ";
  }
  return s;
}

TEST(Package, DebianPackageInstallsAndRuns) {
  std::string missing = missingtool();
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (.ci/run installs it)";
  tempdir dir;
  std::string deb = package(makepackages(dir), "mutar");
  ASSERT_FALSE(deb.empty());

  EXPECT_EQ(field(deb, "Package"), "mutar\n");
  EXPECT_EQ(field(deb, "Version"), "4.0.0\n");
  EXPECT_EQ(field(deb, "Maintainer"), "The Mutar authors <mutar@example.org>\n");
  EXPECT_NE(field(deb, "Depends").find("libc6"), std::string::npos);
  std::string description = field(deb, "Description");
  EXPECT_EQ(description.rfind("replace literal byte patterns in a stream, one or many\n", 0), 0u)
      << description;
  EXPECT_NE(description.find("\n mutar replaces one literal pattern"), std::string::npos)
      << description;

  std::string root = dir.file("root");
  runresult r = runprog(findtool("dpkg"), {"-x", deb, root});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::set<std::string> want = {
      "usr/bin/mutar",
      "usr/bin/mutarm",
      "usr/share/doc/mutar/changelog.gz",
      "usr/share/doc/mutar/copyright",
      "usr/share/man/man1/mutar.1.gz",
      "usr/share/man/man1/mutarm.1.gz",
  };
  ASSERT_EQ(filesunder(root), want);

  for (const std::string name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gunzipped(root + "/usr/share/man/man1/" + name + ".1.gz"),
              readfile(std::string(BUILD_DIR) + "/" + name + ".1"));
  }
  std::string changelog = gunzipped(root + "/usr/share/doc/mutar/changelog.gz");
  EXPECT_EQ(changelog, readfile(std::string(SOURCE_ROOT) + "/packaging/changelog"));
  std::string copyright = readfile(root + "/usr/share/doc/mutar/copyright");
  std::string license = readfile(std::string(SOURCE_ROOT) + "/LICENSE");
  EXPECT_NE(copyright.find("License: Expat\n" + asdep5(license)), std::string::npos) << copyright;

  askstripped(root + "/usr/bin");
  std::string mutarpath = root + "/usr/bin/mutar", mutarmpath = root + "/usr/bin/mutarm";
  const program installedmutar{mutarpath.c_str(), mutar.banner};
  const program installedmutarm{mutarmpath.c_str(), mutarm.banner};
  // clang-format off
  runcases({
      {"installed mutar replaces", &installedmutar, {"/iin", "/oout", "\\x0d\\x0a", "\\x0a"},
       "", "", {{"in", "one\r\ntwo\r\n"}}, "", "", 0, {{"out", "one\ntwo\n"}}},
      {"installed mutarm replaces", &installedmutarm, {"/iin", "/oout", "old", "new"}, "", "",
       {{"in", "a cat and a dog\n"}, {"old", "cat\ndog\n"}, {"new", "lion\nwolf\n"}}, "", "", 0,
       {{"out", "a lion and a wolf\n"}}},
  });
  // clang-format on
}

// Every package is lintian-clean: no error, no warning.
TEST(Package, LintianFindsNoErrorNorWarning) {
  std::string missing = missingtool();
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (.ci/run installs it)";
  std::string lintian = findtool("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian is not installed (.ci/run installs it)";
#if SLOWBUILD
  GTEST_SKIP() << "a sanitizer or debug build: lintian checks the packages of the plain build";
#endif
  tempdir dir;
  std::map<std::string, std::string> debs = makepackages(dir);
  EXPECT_EQ(debs.size(), PYTHON_MODULE ? 4u : 3u);
  for (const auto& [name, deb] : debs) {
    SCOPED_TRACE(name);
    runresult r = runprog(lintian, {"--fail-on", "error,warning", deb});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("E: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("W: "), std::string::npos) << r.out;
  }
}

}  // namespace

namespace {

// The library's two components of the build folder build into dir: the
// shared library, then the headers, and under libdir the static library,
// the link-time name, the pkg-config file and the CMake package.
void installlibrary(const tempdir& dir, const std::string& build, const std::string& libdir) {
  for (const char* component : {"library", "development"}) {
    runresult r =
        runprog(CMAKE_BIN, {"--install", build, "--prefix", dir.path, "--component", component});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  std::set<std::string> files = filesunder(dir.path);
  for (const std::string& f :
       {std::string("include/mutar/library.h"), std::string("include/mutar/mutar.h"),
        libdir + "/libmutar.a", libdir + "/pkgconfig/mutar.pc",
        libdir + "/cmake/mutar/mutarConfig.cmake"})
    EXPECT_TRUE(files.count(f)) << f << " is not installed";
  EXPECT_TRUE(std::filesystem::exists(dir.file(libdir + "/libmutar.so.4")));
}

// The examples in bindir, built against the installed library, replace as
// they should: replacepairs over the C++ API, creplace over the C
// interface.
void runexamples(const std::string& bindir, const std::string& libdir) {
  setenv("LD_LIBRARY_PATH", libdir.c_str(), 1);
  runresult r =
      runprog(bindir + "/replacepairs", {"\\x0d\\x0a", "\\n", "ab", "X"}, "one\r\ntwo ab\n");
  runresult c = runprog(bindir + "/creplace", {"ab", "X", "two", "2"}, "one two ab\n");
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "one\ntwo X\n");
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.out, "one 2 X\n");
}

// The examples built into bindir with the flags that pkg-config gives for
// the library whose pkg-config file is in pcdir; sysroot, when not empty,
// is where a tree meant for / was unpacked.
void buildwithpkgconfig(const std::string& pcdir, const std::string& sysroot,
                        const std::string& bindir) {
  std::string pkgconfig = findtool("pkg-config"), cxx = findtool("c++"), cc = findtool("cc");
  if (pkgconfig.empty() || cxx.empty() || cc.empty())
    GTEST_SKIP() << "pkg-config, c++ or cc is not installed";
  setenv("PKG_CONFIG_PATH", pcdir.c_str(), 1);
  if (!sysroot.empty()) setenv("PKG_CONFIG_SYSROOT_DIR", sysroot.c_str(), 1);
  runresult flags = runprog(pkgconfig, {"--cflags", "--libs", "mutar"});
  runresult statics = runprog(pkgconfig, {"--static", "--cflags", "--libs", "mutar"});
  unsetenv("PKG_CONFIG_PATH");
  unsetenv("PKG_CONFIG_SYSROOT_DIR");
  ASSERT_EQ(flags.code, 0) << flags.err;
  ASSERT_EQ(statics.code, 0) << statics.err;
  flags.out.pop_back();
  statics.out.pop_back();
  // The static library linked by the C compiler lacked the C++ runtime
  // that "pkg-config --static" must name.
  for (const std::string& command :
       {cxx + " -std=c++20 -o " + bindir +
            "/replacepairs " SOURCE_ROOT "/examples/replacepairs.cpp " + flags.out,
        cc + " -std=c99 -Wall -Wextra -pedantic -Werror -o " + bindir +
            "/creplace " SOURCE_ROOT "/examples/creplace.c " + flags.out,
        cc + " -std=c99 -o " + bindir +
            "/creplace-static " SOURCE_ROOT "/examples/creplace.c -Wl,-Bstatic " + statics.out +
            " -Wl,-Bdynamic"}) {
    runresult build = runprog("/bin/sh", {"-c", command});
    ASSERT_EQ(build.code, 0) << command << "\n" << build.err;
  }
}

// The examples built with the flags that pkg-config gives for the library
// installed in dir, and run.
void examplesthroughpkgconfig(const tempdir& dir, const std::string& libdir) {
  buildwithpkgconfig(dir.file(libdir + "/pkgconfig"), "", dir.path);
  if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;
  runexamples(dir.path, dir.file(libdir));
  runresult c = runprog(dir.file("creplace-static"), {"ab", "X"}, "one ab\n");
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.out, "one X\n");
}

// The examples built by CMake, which finds the library installed in dir
// as a package, and run.
void examplesthroughfindpackage(const tempdir& dir, const std::string& libdir) {
  runresult conf = runprog(CMAKE_BIN, {"-S", SOURCE_ROOT "/examples", "-B", dir.file("example"),
                                       "-DCMAKE_PREFIX_PATH=" + dir.path});
  ASSERT_EQ(conf.code, 0) << conf.out << conf.err;
  runresult build = runprog(CMAKE_BIN, {"--build", dir.file("example")});
  ASSERT_EQ(build.code, 0) << build.out << build.err;
  runexamples(dir.file("example"), dir.file(libdir));
}

// A project in C alone links the static library: its C linker lacked the
// C++ runtime.
void cexamplethroughfindpackage(const tempdir& dir) {
  std::filesystem::create_directories(dir.file("conly"));
  writefile(dir.file("conly/CMakeLists.txt"),
            "cmake_minimum_required(VERSION 3.25)\n"
            "project(conly LANGUAGES C)\n"
            "find_package(mutar 4 REQUIRED)\n"
            "add_executable(creplace " SOURCE_ROOT
            "/examples/creplace.c)\n"
            "target_link_libraries(creplace PRIVATE mutar::mutarstatic)\n");
  runresult conf = runprog(CMAKE_BIN, {"-S", dir.file("conly"), "-B", dir.file("conly/build"),
                                       "-DCMAKE_PREFIX_PATH=" + dir.path});
  ASSERT_EQ(conf.code, 0) << conf.out << conf.err;
  runresult build = runprog(CMAKE_BIN, {"--build", dir.file("conly/build")});
  ASSERT_EQ(build.code, 0) << build.out << build.err;
  runresult c = runprog(dir.file("conly/build/creplace"), {"ab", "X"}, "one ab\n");
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.out, "one X\n");
}

// A program built plainly cannot link a library built with the
// sanitizers.
const char* const sanitizedlibrary =
    "the library of a sanitizer build needs the sanitizers' runtime";

TEST(Install, ExamplesBuildAgainstLibraryThroughPkgConfig) {
  if (SANITIZED) GTEST_SKIP() << sanitizedlibrary;
  tempdir dir;
  installlibrary(dir, BUILD_DIR, LIBDIR);
  examplesthroughpkgconfig(dir, LIBDIR);
}

TEST(Install, ExamplesBuildAgainstLibraryThroughFindPackage) {
  if (SANITIZED) GTEST_SKIP() << sanitizedlibrary;
  tempdir dir;
  installlibrary(dir, BUILD_DIR, LIBDIR);
  examplesthroughfindpackage(dir, LIBDIR);
  cexamplethroughfindpackage(dir);
}

// A build folder configured before the libraries went to the multiarch
// folder kept GNUInstallDirs' cached "lib", and its packages put mutar.pc
// where lintian refuses it; one given "lib" on its first configure keeps it.
TEST(Install, CachedPlainLibdirMovesToMultiarch) {
  if (std::string(LIBDIR) == "lib") GTEST_SKIP() << "no multiarch folder on this machine";
  tempdir dir;
  auto libdirof = [&](const std::string& tree) {
    std::string cache = readfile(dir.file(tree + "/CMakeCache.txt"));
    size_t at = cache.find("\nCMAKE_INSTALL_LIBDIR:PATH=");
    if (at == std::string::npos) return std::string("(none)");
    at = cache.find('=', at) + 1;
    return cache.substr(at, cache.find('\n', at) - at);
  };
  for (const std::string tree : {"stale", "chosen"}) {
    SCOPED_TRACE(tree);
    std::vector<std::string> args = {"-S",           SOURCE_ROOT,         "-B",
                                     dir.file(tree), "-DMUTAR_TESTS=OFF", "-DMUTAR_PYTHON=OFF"};
    if (tree == "chosen") args.push_back("-DCMAKE_INSTALL_LIBDIR=lib");
    runresult conf = runprog(CMAKE_BIN, args);
    ASSERT_EQ(conf.code, 0) << conf.out << conf.err;
    if (tree == "stale") {
      // As the configure before the multiarch folder left it.
      std::string cache = readfile(dir.file(tree + "/CMakeCache.txt"));
      cache = std::regex_replace(cache, std::regex("\nCMAKE_INSTALL_LIBDIR:PATH=[^\n]*"),
                                 "\nCMAKE_INSTALL_LIBDIR:PATH=lib");
      cache = std::regex_replace(cache, std::regex("\nMUTAR_MULTIARCH_LIBDIR:[^\n]*"), "");
      writefile(dir.file(tree + "/CMakeCache.txt"), cache);
    }
    conf = runprog(CMAKE_BIN, {dir.file(tree)});
    ASSERT_EQ(conf.code, 0) << conf.out << conf.err;
    EXPECT_EQ(libdirof(tree), tree == "stale" ? std::string(LIBDIR) : "lib");
  }
}

// A library folder one level deep, as the build gives where it has no
// multiarch folder: the pkg-config file and the CMake package still find
// the headers and the libraries. The build folder of this run is
// configured otherwise, so the library is built afresh, plainly, in a
// folder of its own.
TEST(Install, LibraryInPlainFolder) {
  const std::string libdir = "lib";
  tempdir dir;
  runresult conf = runprog(
      CMAKE_BIN, {"-S", SOURCE_ROOT, "-B", dir.file("tree"), "-DCMAKE_INSTALL_LIBDIR=" + libdir,
                  "-DMUTAR_TESTS=OFF", "-DMUTAR_PYTHON=OFF", "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
                  "-DCMAKE_C_COMPILER=" C_COMPILER});
  ASSERT_EQ(conf.code, 0) << conf.out << conf.err;
  runresult build = runprog(CMAKE_BIN, {"--build", dir.file("tree"), "-j2", "--target",
                                        "mutarstatic", "mutarshared", "mutar_changelog"});
  ASSERT_EQ(build.code, 0) << build.out << build.err;
  installlibrary(dir, dir.file("tree"), libdir);
  if (HasFatalFailure()) return;
  EXPECT_NE(readfile(dir.file(libdir + "/pkgconfig/mutar.pc"))
                .find("\nlibdir=" + dir.path + "/" + libdir + "\n"),
            std::string::npos);
  examplesthroughpkgconfig(dir, libdir);
  examplesthroughfindpackage(dir, libdir);
}

// A control file of a package, or empty when it has none by that name.
std::string controlfile(const std::string& deb, const std::string& name) {
  runresult r = runprog(findtool("dpkg-deb"), {"--info", deb, name});
  return r.code == 0 ? r.out : "";
}

// The library's packages: the shared library by its soname, with its
// shlibs file and the linker cache's trigger and no maintainer script; the
// -dev package beside it, whose files build both examples.
TEST(Package, LibraryPackagesBuildTheExamples) {
  std::string missing = missingtool();
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (.ci/run installs it)";
  if (SANITIZED) GTEST_SKIP() << sanitizedlibrary;
  tempdir dir;
  std::map<std::string, std::string> debs = makepackages(dir);
  std::string lib = package(debs, "libmutar4"), dev = package(debs, "libmutar-dev");
  ASSERT_FALSE(lib.empty() || dev.empty());
  EXPECT_EQ(field(lib, "Section"), "libs\n");
  EXPECT_NE(field(lib, "Depends").find("libstdc++6"), std::string::npos);
  EXPECT_EQ(field(lib, "Description").rfind("exact multi-pattern byte replacement", 0), 0u);
  EXPECT_EQ(field(dev, "Section"), "libdevel\n");
  EXPECT_EQ(field(dev, "Depends"), "libmutar4 (= 4.0.0)\n");
  EXPECT_EQ(controlfile(lib, "shlibs"), "libmutar 4 libmutar4 (>= 4.0.0)\n");
  EXPECT_EQ(controlfile(lib, "triggers"), "activate-noawait ldconfig\n");
  EXPECT_EQ(controlfile(lib, "postinst"), "");
  EXPECT_EQ(controlfile(lib, "postrm"), "");

  std::string root = dir.file("root");
  std::filesystem::create_directories(root);
  runresult r = runprog(findtool("dpkg"), {"-x", lib, root + "/lib"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::set<std::string> libfiles = {"usr/" LIBDIR "/libmutar.so.4.0.0",
                                          "usr/share/doc/libmutar4/changelog.gz",
                                          "usr/share/doc/libmutar4/copyright"};
  EXPECT_EQ(filesunder(root + "/lib"), libfiles);
  EXPECT_EQ(std::filesystem::read_symlink(root + "/lib/usr/" LIBDIR "/libmutar.so.4"),
            "libmutar.so.4.0.0");
  r = runprog(findtool("dpkg"), {"-x", dev, root + "/dev"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::set<std::string> devfiles = filesunder(root + "/dev");
  for (const char* f :
       {"usr/include/mutar/mutar.h", "usr/include/mutar/library.h", "usr/" LIBDIR "/libmutar.a",
        "usr/" LIBDIR "/pkgconfig/mutar.pc", "usr/" LIBDIR "/cmake/mutar/mutarConfig.cmake",
        "usr/share/doc/libmutar-dev/copyright"})
    EXPECT_TRUE(devfiles.count(f)) << f;
  EXPECT_EQ(std::filesystem::read_symlink(root + "/dev/usr/" LIBDIR "/libmutar.so"),
            "libmutar.so.4");

  // Both unpacked in one tree, as installed.
  for (const std::string& deb : {lib, dev}) {
    r = runprog(findtool("dpkg"), {"-x", deb, root + "/both"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  buildwithpkgconfig(root + "/both/usr/" LIBDIR "/pkgconfig", root + "/both", dir.path);
  if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;
  runexamples(dir.path, root + "/both/usr/" LIBDIR);
}

// The Python module's package, for the one python3 it is built for.
TEST(Package, PythonPackageImports) {
  std::string missing = missingtool();
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (.ci/run installs it)";
  if (!PYTHON_MODULE) GTEST_SKIP() << "the build has no Python module";
  tempdir dir;
  std::string deb = package(makepackages(dir), "python3-mutar");
  ASSERT_FALSE(deb.empty());
  EXPECT_EQ(field(deb, "Section"), "python\n");
  EXPECT_EQ(field(deb, "Depends").rfind("python3 (>= " PYTHON_VERSION "~), python3 (<< ", 0), 0u)
      << field(deb, "Depends");
  std::string root = dir.file("root");
  runresult r = runprog(findtool("dpkg"), {"-x", deb, root});
  ASSERT_EQ(r.code, 0) << r.err;
  std::set<std::string> files = filesunder(root);
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.count("usr/share/doc/python3-mutar/copyright"));
  setenv("PYTHONPATH", (root + "/usr/lib/python3/dist-packages").c_str(), 1);
  r = runprog(PYTHON_BIN, {"-c", "import mutar; print(mutar.__file__.startswith('" + root +
                                     "'), mutar.Replacer([(b'ab', b'X')]).replace(b'cabd'))"});
  unsetenv("PYTHONPATH");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "True b'cXd'\n");
}

}  // namespace
