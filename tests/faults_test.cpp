// Fault injection on the built programs: failing and closed streams,
// directories and devices where files are expected, empty files, the bytes
// 0x1A, NUL and CR everywhere, over-long lines and arguments, numbers past
// 2^32 and every character in option position. Each case states the
// message, the exit code, standard output and the files left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

const std::string ioerror = "I/O error. Aborting.\r\n";

TEST(Faults, FailingStreams) {
  // clang-format off
  runcases({
      {"mutar: full disk on /o", &mutar, {"/o/dev/full", "/t", "a", "b"}, "", "abc", {},
       "", ioerror, 3, {}},
      {"mutar: full disk under /q", &mutar, {"/q", "/o/dev/full", "/t", "a", "b"}, "", "abc", {},
       "", ioerror, 3, {}},
      {"mutar: full disk on standard output", &mutar, {"a", "b"}, ">/dev/full", "abc", {},
       "", ioerror, 3, {}},
      {"mutar: nothing to write to a full disk", &mutar, {"/o/dev/full", "/t", "a"}, "", "", {},
       "", "", 1, {}},
      {"mutarm: full disk on /o", &mutarm, {"/o/dev/full", "/t", "old"}, "", "abc",
       {{"old", "a\n"}}, "", ioerror, 3, {}},
      {"mutarm: full disk under /q", &mutarm, {"/q", "/o/dev/full", "/t", "old"}, "", "abc",
       {{"old", "a\n"}}, "", ioerror, 3, {}},
      {"mutarm: full disk on standard output", &mutarm, {"old"}, ">/dev/full", "abc",
       {{"old", "a\n"}}, "", ioerror, 3, {}},
      {"mutar: standard output closed, under /q", &mutar, {"/q", "a", "b"}, ">&-", "abc", {},
       "", ioerror, 3, {}},
      {"mutarm: standard output closed", &mutarm, {"old"}, ">&-", "abc", {{"old", "a\n"}},
       "", ioerror, 3, {}},
      // Nothing was to be written, so nothing is lost.
      {"mutarm: standard output closed, empty input", &mutarm, {"old"}, ">&-", "", {{"old", "a\n"}},
       "", "", 1, {}},
      {"mutar: standard input closed", &mutar, {"a"}, "<&-", "", {}, "", ioerror, 3, {}},
      {"mutar: standard input closed, output file", &mutar, {"/oout", "a"}, "<&-", "", {},
       "", ioerror, 3, {{"out", ""}}},
      {"mutarm: standard input closed", &mutarm, {"/oout", "old"}, "<&-", "", {{"old", "a\n"}},
       "", ioerror, 3, {{"out", ""}}},
      // The output is opened before the first read, so it is left empty.
      {"mutar: input is a directory", &mutar, {"/iD", "/oout", "a"}, "", "", {{"D/", ""}},
       "", ioerror, 3, {{"out", ""}}},
      {"mutarm: input is a directory", &mutarm, {"/iD", "/oout", "old"}, "", "",
       {{"D/", ""}, {"old", "a\n"}}, "", ioerror, 3, {{"out", ""}}},
  });
  // clang-format on
}

// A help text that cannot be written is an I/O error like any other failed
// write, under /q too; before, the run ended silently with exit code 2.
TEST(Faults, HelpThatCannotBeWritten) {
  struct helpcase {
    std::vector<std::string> args;
    const char* redirect;
  };
  const helpcase cases[] = {
      {{"/Hc"}, ">/dev/full"},
      {{"/H"}, ">&-"},
      {{}, ">/dev/full"},
      {{"/q", "/hx"}, ">/dev/full"},
      {{"--help"}, ">&-"},
  };
  std::vector<clicase> rows;
  for (const program* p : {&mutar, &mutarm}) {
    for (const helpcase& c : cases) {
      std::string name = std::string(p == &mutar ? "mutar " : "mutarm ") +
                         (c.args.empty() ? "" : c.args.back()) + " " + c.redirect;
      rows.push_back({name, p, c.args, c.redirect, "", {}, "", ioerror, 3, {}});
    }
  }
  runcases(rows);
}

TEST(Faults, OutputThatCannotBeWritten) {
  // clang-format off
  runcases({
      // A directory is present: the name is taken.
      {"output a directory", &mutar, {"/oD", "a"}, "", "a", {{"D/", ""}},
       "", "Output file already present.\r\n", 3, {}},
      {"output a directory, /t", &mutar, {"/t", "/oD", "a"}, "", "a", {{"D/", ""}},
       "", "Error when opening output.\r\n", 3, {}},
      {"output a directory, /a", &mutarm, {"/a", "/oD", "old"}, "", "a",
       {{"D/", ""}, {"old", "a\n"}}, "", "Error when opening output.\r\n", 3, {}},
      {"output in a missing directory", &mutar, {"/oX/out", "a"}, "", "a", {},
       "", "Error when opening output.\r\n", 3, {{"X", absent}}},
  });
  // clang-format on
}

// Root passes every permission check, so under root the permission cases
// run the shell line (and the program) as the unprivileged user 65534.
const uid_t nobody = 65534;
runresult rununprivileged(const std::vector<std::string>& args, const std::string& input) {
  return geteuid() == 0 ? runprogas(nobody, nobody, "/bin/sh", args, input)
                        : runprog("/bin/sh", args, input);
}
const char noswitch[] = "running as root and cannot switch to uid 65534";

// The program copied, help block and all, into bin, a folder that uid 65534
// can enter: the build folder may lie in one that only its owner can enter
// (a checkout in a mktemp -d folder, or in root's home). Empty when no copy
// can be made.
std::string reachablecopy(const program& p, const tempdir& bin) {
  std::string copy = bin.file(std::filesystem::path(p.path).filename());
  std::error_code ec;
  if (chmod(bin.path.c_str(), 0755) != 0 || !std::filesystem::copy_file(p.path, copy, ec) ||
      chmod(copy.c_str(), 0755) != 0)
    return "";
  return copy;
}
const char nocopy[] = "cannot copy the program to a folder that uid 65534 can enter";

TEST(Faults, OutputDirectoryWithoutWritePermission) {
  tempdir dir;
  chmod(dir.path.c_str(), 0755);
  std::string ro = dir.file("ro");
  mkdir(ro.c_str(), 0555);
  for (const program* p : {&mutar, &mutarm}) {
    SCOPED_TRACE(p->path);
    tempdir bin;
    std::string copy = reachablecopy(*p, bin);
    if (copy.empty()) GTEST_SKIP() << nocopy;
    writefile(dir.file("old"), "a\n");
    // mutarm's pattern file is named relative to the directory.
    runresult r = rununprivileged(shellargs({copy.c_str(), p->banner}, dir.path,
                                            {"/o" + ro + "/out", p == &mutar ? "a" : "old"}),
                                  "abc");
    if (switchfailed(r)) GTEST_SKIP() << noswitch;
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, p->banner + "Error when opening output.\r\n");
    EXPECT_FALSE(fileexists(ro + "/out"));
  }
}

// A file the program may write but not read is still present: refused
// without /a or /t, appended to with /a, emptied with /t (it once counted
// as absent and was emptied in every case).
TEST(Faults, WriteOnlyOutputIsPresent) {
  struct row {
    const char* name;
    const program* prog;
    std::vector<std::string> args;
    std::string err;
    int code;
    std::string want;  // the file after the run
  };
  const row rows[] = {
      {"mutar", &mutar, {"/owo", "a", "X"}, "Output file already present.\r\n", 3, "keep me\n"},
      {"mutar /a", &mutar, {"/a", "/owo", "a", "X"}, "", 0, "keep me\nXbc"},
      {"mutar /t", &mutar, {"/t", "/owo", "a", "X"}, "", 0, "Xbc"},
      {"mutarm", &mutarm, {"/owo", "old", "new"}, "Output file already present.\r\n", 3,
       "keep me\n"},
      {"mutarm /a", &mutarm, {"/a", "/owo", "old", "new"}, "", 0, "keep me\nXbc"},
      {"mutarm /t", &mutarm, {"/t", "/owo", "old", "new"}, "", 0, "Xbc"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    std::string wo = dir.file("wo");
    writefile(dir.file("old"), "a\n");
    writefile(dir.file("new"), "X\n");
    writefile(wo, "keep me\n");
    chmod(wo.c_str(), 0200);
    if (geteuid() == 0 &&
        (chown(dir.path.c_str(), nobody, nobody) != 0 || chown(wo.c_str(), nobody, nobody) != 0))
      GTEST_SKIP() << "cannot give the test directory to uid 65534";
    tempdir bin;
    std::string copy = reachablecopy(*c.prog, bin);
    if (copy.empty()) GTEST_SKIP() << nocopy;
    runresult r = rununprivileged(
        shellargs({copy.c_str(), c.prog->banner}, dir.path, c.args, "", true), "abc");
    if (switchfailed(r)) GTEST_SKIP() << noswitch;
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.prog->banner + c.err);
    chmod(wo.c_str(), 0600);
    EXPECT_EQ(readfile(wo), c.want);
  }
}

// Outputs that are not regular files. Presence comes from the file system
// without opening anything, so a FIFO without /a or /t is refused at once
// (the old probe opened it for reading and waited for a writer forever);
// with /a or /t the run writes into it as any writer does. A socket cannot
// be opened as a file.
TEST(Faults, OutputsThatAreNotRegularFiles) {
  enum kind { fifo, socket, device, danglinglink };
  struct row {
    const char* name;
    const program* prog;
    std::vector<std::string> flags;
    kind node;
    std::string err;
    int code;
    std::string got;  // what the FIFO's reader, or the link's target, received
  };
  const std::string present = "Output file already present.\r\n";
  const std::string cannotopen = "Error when opening output.\r\n";
  const row rows[] = {
      {"mutar: FIFO", &mutar, {}, fifo, present, 3, ""},
      {"mutar: FIFO, /t", &mutar, {"/t"}, fifo, "", 0, "Xbc"},
      {"mutar: FIFO, /a", &mutar, {"/a"}, fifo, "", 0, "Xbc"},
      {"mutarm: FIFO", &mutarm, {}, fifo, present, 3, ""},
      {"mutarm: FIFO, /t", &mutarm, {"/t"}, fifo, "", 0, "Xbc"},
      {"mutarm: FIFO, /a", &mutarm, {"/a"}, fifo, "", 0, "Xbc"},
      {"mutar: socket", &mutar, {}, socket, present, 3, ""},
      {"mutar: socket, /t", &mutar, {"/t"}, socket, cannotopen, 3, ""},
      {"mutarm: socket", &mutarm, {}, socket, present, 3, ""},
      {"mutarm: socket, /a", &mutarm, {"/a"}, socket, cannotopen, 3, ""},
      {"mutar: /dev/null, /a", &mutar, {"/a"}, device, "", 0, ""},
      {"mutarm: /dev/null", &mutarm, {}, device, present, 3, ""},
      {"mutarm: /dev/null, /t", &mutarm, {"/t"}, device, "", 0, ""},
      // The name is taken even though the link leads nowhere.
      {"mutar: dangling link", &mutar, {}, danglinglink, present, 3, absent},
      {"mutar: dangling link, /t", &mutar, {"/t"}, danglinglink, "", 0, "Xbc"},
      {"mutarm: dangling link", &mutarm, {}, danglinglink, present, 3, absent},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    writefile(dir.file("old"), "a\n");
    writefile(dir.file("new"), "X\n");
    std::string out = dir.file("node");
    int reader = -1, bound = -1;
    if (c.node == fifo) {
      ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
      // Opened without waiting for a writer; read once the run has ended.
      reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else if (c.node == socket) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      ASSERT_LT(out.size(), sizeof addr.sun_path);
      memcpy(addr.sun_path, out.c_str(), out.size());
      bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    } else if (c.node == device) {
      out = "/dev/null";
    } else {
      ASSERT_EQ(symlink("target", out.c_str()), 0);
    }
    std::vector<std::string> args = c.flags;
    args.push_back("/o" + out);
    args.push_back(c.prog == &mutar ? "a" : "old");
    args.push_back(c.prog == &mutar ? "X" : "new");
    runresult r = runprog("/bin/sh", shellargs(*c.prog, dir.path, args, "", true), "abc");
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.prog->banner + c.err);
    if (c.node == fifo) {
      std::string got;
      char buf[256];
      for (ssize_t k; (k = read(reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
      EXPECT_EQ(got, c.got);
      close(reader);
    } else if (c.node == danglinglink) {
      if (c.got == absent)
        EXPECT_FALSE(fileexists(dir.file("target")));
      else
        EXPECT_EQ(readfile(dir.file("target")), c.got);
    }
    if (bound >= 0) close(bound);
  }
}

// A name of a standard descriptor that was closed when the run started
// fails as a file that does not open, with the message and code of its
// role. The closed descriptor once held /dev/null, which such a name then
// opened: the output vanished, or NewPatFile read as empty and every match
// was stripped, and the run ended with 0.
TEST(Faults, ClosedDescriptorNamedAsAFile) {
  const std::map<std::string, std::string> files = {{"in", "a cat sat\n"}, {"old", "cat\n"}};
  const std::string noinput = "Error when opening input.\r\n";
  const std::string nooutput = "Error when opening output.\r\n";
  // clang-format off
  runcases({
      {"mutar /i/dev/stdin", &mutar, {"/i/dev/stdin", "/oout", "cat"}, "<&-", "", files,
       "", noinput, 3, {{"out", absent}}},
      {"mutar /i/dev/fd/0", &mutar, {"/i/dev/fd/0", "cat"}, "<&-", "", files, "", noinput, 3, {}},
      {"mutarm /i/proc/self/fd/0", &mutarm, {"/i/proc/self/fd/0", "old"}, "<&-", "", files,
       "", noinput, 3, {}},
      {"mutar /o/dev/stdout /a", &mutar, {"/iin", "/o/dev/stdout", "/a", "cat", "dog"}, ">&-", "",
       files, "", nooutput, 3, {}},
      // Never "already present": nothing is there.
      {"mutar /o/dev/stdout", &mutar, {"/iin", "/o/dev/stdout", "cat", "dog"}, ">&-", "", files,
       "", nooutput, 3, {}},
      {"mutar /o/dev/fd/1 /t", &mutar, {"/iin", "/o/dev/fd/1", "/t", "cat", "dog"}, ">&-", "",
       files, "", nooutput, 3, {}},
      {"mutarm /o/proc/self/fd/1", &mutarm, {"/iin", "/o/proc/self/fd/1", "old"}, ">&-", "", files,
       "", nooutput, 3, {}},
      {"mutar /O/dev/stdin", &mutar, {"/iin", "/O/dev/stdin"}, "<&-", "", files,
       "", "Error when opening Old String file.\r\n", 4, {}},
      {"mutar /R/dev/fd/0", &mutar, {"/iin", "/Oold", "/R/dev/fd/0"}, "<&-", "", files,
       "", "Error when opening New String file.\r\n", 3, {}},
      {"mutarm NewPatFile /dev/stdin", &mutarm, {"/q", "/iin", "/oout", "old", "/dev/stdin"}, "<&-",
       "", files, "", "", 3, {{"out", absent}}},
      // Any spelling: the descriptor is closed, so the system finds nothing.
      {"mutarm OldPatFile ../../dev/stdin", &mutarm, {"/iin", "../../dev/stdin"}, "<&-", "", files,
       "", "Error when opening Old String file.\r\n", 4, {}},
      // A descriptor the program opened itself is no name's to take.
      {"mutar /R/dev/fd/3 of its own /O", &mutar, {"/iin", "/Oold", "/R/dev/fd/3"}, "3<&-", "",
       files, "", "Error when opening New String file.\r\n", 3, {}},
      {"mutar /i/dev/stdout, write-only", &mutar, {"/i/dev/stdout", "cat"}, ">out", "", files,
       "", noinput, 3, {}},
  });
  // clang-format on
}

// Without a terminal "con" fails to open like a missing file, with /a, /t
// or neither; it was "Output file already present." without them, since
// the file system always lists /dev/tty.
TEST(Faults, ConsoleWithoutATerminal) {
  for (const program* p : {&mutar, &mutarm}) {
    // /m stands for neither /a nor /t: the run ends before its report.
    for (const char* flag : {"/m", "/a", "/t"}) {
      SCOPED_TRACE(std::string(p->path) + " " + flag);
      tempdir dir;
      writefile(dir.file("old"), "a\n");
      runresult r = runprog("/bin/sh",
                            {"-c",
                             "command -v setsid >/dev/null || exit 99; cd \"$1\" && shift && "
                             "exec setsid -w \"$@\"",
                             "sh", dir.path, p->path, flag, "/ocon", p == &mutar ? "a" : "old"},
                            "abc");
      if (r.code == 99) GTEST_SKIP() << "setsid is not installed";
      EXPECT_EQ(r.code, 3);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, p->banner + "Error when opening output.\r\n");
    }
  }
}

// The names /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N take the descriptor as the shell set it up: at its own
// position, never emptied, in binary mode (text for mutarm's pattern
// files). They were reopened, with a position of their own, so a group's
// later writes overwrote the run's output and /t emptied a >> file.
TEST(Faults, DescriptorNamesTakeTheDescriptor) {
  struct row {
    const char* name;
    const program* prog;
    std::string line;  // a shell line run in the case's directory; $P is the program
    int code;
    std::string err;
    std::string file;  // the file to check after the run
    std::string want;
  };
  const std::string present = "Output file already present.\r\n";
  const std::string alsoread = "Output file is also read by this run.\r\n";
  const std::string skip2 = "dd bs=2 count=1 >/dev/null 2>&1; ";
  const row rows[] = {
      {"mutar in a group, /a", &mutar,
       "{ echo h; \"$P\" /iin /o/dev/stdout /a cat dog; echo f; } >grp", 0, "", "grp",
       "h\na dog sat\nf\n"},
      {"mutar in a group, /t", &mutar,
       "{ echo h; \"$P\" /iin /o/dev/fd/1 /t cat dog; echo f; } >grp", 0, "", "grp",
       "h\na dog sat\nf\n"},
      {"mutarm in a group, /a", &mutarm,
       "{ echo h; \"$P\" /iin /o/proc/self/fd/1 /a old dog; echo f; } >grp", 0, "", "grp",
       "h\na dog sat\nf\n"},
      {"mutar /t after >> keeps the file", &mutar, "\"$P\" /iin /o/dev/stdout /t cat dog >>log", 0,
       "", "log", "pre\na dog sat\n"},
      {"mutar without /a or /t: present", &mutar, "\"$P\" /iin /o/dev/stdout cat dog >log", 3,
       present, "log", ""},
      {"mutar writes bytes unchanged", &mutar, "\"$P\" /ibin /o/dev/stdout /a a X >out", 0, "",
       "out",
       "X\r\n\x1a"
       "b"},
      {"mutar /i reads on from the position", &mutar,
       "{ " + skip2 + "\"$P\" /i/dev/stdin /oout cat dog; } <in", 0, "", "out", "dog sat\n"},
      {"mutar /R reads on from the position", &mutar,
       "{ " + skip2 + "\"$P\" /iin /oout /Ocat /R/dev/stdin; } <new", 0, "", "out",
       "a dog\r\n sat\n"},
      {"mutarm NewPatFile reads on, as text", &mutarm,
       "{ " + skip2 + "\"$P\" /iin /oout old /dev/stdin; } <new", 0, "", "out", "a dog sat\n"},
      {"mutar /o of the input, by descriptor", &mutar, "\"$P\" /iin /o/dev/stdout /a cat dog >>in",
       3, alsoread, "in", "a cat sat\n"},
      {"mutarm /o of OldPatFile, by descriptor", &mutarm, "\"$P\" /iin /o/dev/fd/3 /t old 3>>old",
       3, alsoread, "old", "cat\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    writefile(dir.file("in"), "a cat sat\n");
    writefile(dir.file("bin"),
              "a\r\n\x1a"
              "b");
    writefile(dir.file("old"), "cat\n");
    writefile(dir.file("cat"), "cat");
    writefile(dir.file("new"), "XXdog\r\n");
    writefile(dir.file("log"), "pre\n");
    writefile(dir.file("dog"), "dog\n");
    runresult r = runprog(
        "/bin/sh", {"-c", "cd \"$1\" && P=\"$2\" && " + c.line, "sh", dir.path, c.prog->path});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.prog->banner + c.err);
    EXPECT_EQ(readfile(dir.file(c.file)), c.want);
  }
}

TEST(Faults, PatternFilesThatAreNotFiles) {
  // clang-format off
  runcases({
      // A directory holds no pattern; /dev/null yields no bytes, as an
      // empty pattern file does.
      {"mutar: /O a directory", &mutar, {"/OD", "/oout"}, "", "a", {{"D/", ""}},
       "", "Error when accessing Old String file.\r\n", 4, {{"out", absent}}},
      // Taking it for an empty file would strip every match and end with 0.
      {"mutar: /R a directory", &mutar, {"/Oold", "/RD"}, "", "xay", {{"D/", ""}, {"old", "a"}},
       "", "Error when accessing New String file.\r\n", 4, {}},
      {"mutar: /O /dev/null", &mutar, {"/O/dev/null"}, "", "a", {},
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"mutar: /R /dev/null strips", &mutar, {"/Oold", "/R/dev/null"}, "", "xay", {{"old", "a"}},
       "xy", "", 0, {}},
      // The output is created only once the pattern files are read.
      {"mutarm: OldPatFile a directory", &mutarm, {"/oout", "D"}, "", "a", {{"D/", ""}},
       "", "Error when accessing Old String file.\r\n", 4, {{"out", absent}}},
      {"mutarm: NewPatFile a directory", &mutarm, {"/oout", "old", "D"}, "", "a",
       {{"D/", ""}, {"old", "a\n"}}, "", "Error when accessing New String file.\r\n", 4,
       {{"out", absent}}},
      {"mutarm: absolute OldPatFile reads as an option", &mutarm, {"/dev/null"}, "", "a", {},
       "", "Unknown argument: /dev/null\r\n", 5, {}},
      {"mutarm: OldPatFile /dev/null copies", &mutarm, {"../../dev/null"}, "", "a\n", {},
       "a\r\n", "", 1, {}},
      {"mutarm: NewPatFile /dev/null strips", &mutarm, {"old", "../../dev/null"}, "", "xay",
       {{"old", "a\n"}}, "xy", "", 0, {}},
      {"mutarm: OldPatFile named by an empty argument", &mutarm, {""}, "", "a", {},
       "", "Error when opening Old String file.\r\n", 4, {}},
  });
  // clang-format on
}

// Pattern files whose length is not known before they are read: a pipe
// (standard input passed on as descriptor 3 and opened as /dev/fd/3), an
// endless device and a /proc file that lists its length as 0. Each is read
// to its end, up to 32767 bytes; they once read as empty, so /R stripped
// every match and /O ended with "Error allocating required buffers.".
TEST(Faults, PatternFilesOfUnknownLength) {
  const std::string big(32767, 'x');
  const std::map<std::string, std::string> files = {
      {"old", "cat"}, {"new", "dog"}, {"in", "a cat sat\n"}};
  // clang-format off
  runcases({
      {"mutar: /R from a pipe", &mutar, {"/Oold", "/R/dev/fd/3", "/iin", "/oout"}, "3<&0", "dog",
       files, "", "", 0, {{"out", "a dog sat\n"}}},
      {"mutar: /O from a pipe", &mutar, {"/O/dev/fd/3", "/Rnew", "/iin", "/oout"}, "3<&0", "cat",
       files, "", "", 0, {{"out", "a dog sat\n"}}},
      {"mutar: /R of 32767 bytes from a pipe", &mutar, {"/Oold", "/R/dev/fd/3", "/iin", "/oout"},
       "3<&0", big, files, "", "", 0, {{"out", "a " + big + " sat\n"}}},
      {"mutar: /R of 32768 bytes from a pipe", &mutar, {"/Oold", "/R/dev/fd/3", "/iin", "/oout"},
       "3<&0", big + "x", files, "", "Error when accessing New String file.\r\n", 4,
       {{"out", absent}}},
      {"mutar: /O of 32768 bytes from a pipe", &mutar, {"/O/dev/fd/3", "/iin", "/oout"}, "3<&0",
       big + "x", files, "", "Error when accessing Old String file.\r\n", 4, {{"out", absent}}},
      {"mutar: empty /R pipe strips", &mutar, {"/Oold", "/R/dev/fd/3", "/iin", "/oout"}, "3<&0", "",
       files, "", "", 0, {{"out", "a  sat\n"}}},
      {"mutar: empty /O pipe", &mutar, {"/O/dev/fd/3", "/iin", "/oout"}, "3<&0", "", files,
       "", "Error allocating required buffers.\r\n", 4, {{"out", absent}}},
      {"mutar: /O an endless device", &mutar, {"/O/dev/zero", "/iin", "/oout"}, "", "", files,
       "", "Error when accessing Old String file.\r\n", 4, {{"out", absent}}},
      {"mutar: /O a /proc file", &mutar, {"/O/proc/sys/kernel/ostype", "/iin", "/oout"}, "", "",
       {{"in", "Linux\nLinux"}}, "", "", 0, {{"out", "Linux"}}},
  });
  // clang-format on
}

TEST(Faults, DevicesAndEmptyFiles) {
  // clang-format off
  runcases({
      {"mutar: /dev/null in and out", &mutar, {"/i/dev/null", "/o/dev/null", "/t", "a"}, "", "", {},
       "", "", 1, {}},
      {"mutar: /dev/null output is present without /t", &mutar, {"/o/dev/null", "a"}, "", "a", {},
       "", "Output file already present.\r\n", 3, {}},
      {"mutarm: /dev/null output with /a", &mutarm, {"/a", "/o/dev/null", "old"}, "", "a",
       {{"old", "a\n"}}, "", "", 0, {}},
      {"mutar: empty new pattern strips", &mutar, {"/oout", "a", ""}, "", "xay", {},
       "", "", 0, {{"out", "xy"}}},
      {"mutarm: empty OldPatFile copies", &mutarm, {"/oout", "old", "new"}, "", "ab",
       {{"old", ""}, {"new", "x\n"}}, "", "", 1, {{"out", "ab"}}},
      {"mutarm: empty NewPatFile strips", &mutarm, {"/oout", "old", "new"}, "", "ab",
       {{"old", "a\n"}, {"new", ""}}, "", "", 0, {{"out", "b"}}},
      {"mutarm: empty input file", &mutarm, {"/iin", "/oout", "old"}, "", "",
       {{"in", ""}, {"old", "a\n"}}, "", "", 1, {{"out", ""}}},
  });
  // clang-format on
}

TEST(Faults, SpecialBytesEverywhere) {
  const std::string nul(1, '\0');
  // clang-format off
  runcases({
      {"mutar: NUL on standard input", &mutar, {"a", "b"}, "", "a" + nul + "a", {},
       "b" + nul + "b", "", 0, {}},
      {"mutar: 0x1A and NUL in a named input", &mutar, {"/iin", "/oout", "\\x1a", "\\O"}, "", "",
       {{"in", "a\x1a" + nul}}, "", "", 0, {{"out", "a" + nul + nul}}},
      {"mutar: 0x1A in the old pattern argument", &mutar, {"/iin", "/oout", "\x1a", "X"}, "", "",
       {{"in", "a\x1a"}}, "", "", 0, {{"out", "aX"}}},
      {"mutar: 0x1A written to standard output unchanged", &mutar, {"a", "\\x1a"}, "", "ab", {},
       "\x1a" "b", "", 0, {}},
      {"mutar: 0x1A and NUL in pattern files", &mutar, {"/Oold", "/Rnew", "/iin", "/oout"}, "", "",
       {{"old", "\x1a" + nul}, {"new", nul + "\x1a"}, {"in", "x\x1a" + nul + "y"}}, "", "", 0,
       {{"out", "x" + nul + "\x1a" "y"}}},
      {"mutar: 0x1A in an option value", &mutar, {"/n\x1a", "a"}, "", "", {},
       "", "Illegal argument: /n\x1a\r\n", 6, {}},
      {"mutar: 0x1A in a file name", &mutar, {"/i\x1a", "a"}, "", "", {},
       "", "Error when opening input.\r\n", 3, {}},
      {"mutarm: 0x1A ends a pattern file", &mutarm, {"/iin", "/oout", "old"}, "", "",
       {{"old", "a\n\x1a" "b\n"}, {"in", "ab"}}, "", "", 0, {{"out", "b"}}},
      {"mutarm: NUL inside a pattern line", &mutarm, {"/iin", "/oout", "old", "new"}, "", "",
       {{"old", "a" + nul + "b\n"}, {"new", nul + "\n"}, {"in", "xa" + nul + "by"}}, "", "", 0,
       {{"out", "x" + nul + "y"}}},
      {"mutarm: NUL and 0x1A in a named input", &mutarm, {"/iin", "/oout", "old"}, "", "",
       {{"old", "\\x1a\n"}, {"in", nul + "\x1a" + nul}}, "", "", 0, {{"out", nul + nul}}},
  });
  // clang-format on
}

TEST(Faults, LineEnds) {
  // clang-format off
  runcases({
      // Text mode drops every CR, so a file of CR-only line ends is one
      // line, and without a final LF no line at all.
      {"mutarm: CR-only pattern file has no line", &mutarm, {"/iin", "/oout", "old"}, "", "",
       {{"old", "a\rb\r"}, {"in", "ab"}}, "",
       "Last line of Old String file has no line end: not used.\r\n", 1, {{"out", "ab"}}},
      {"mutarm: CR-only line ends join into one pattern", &mutarm, {"/iin", "/oout", "old"}, "", "",
       {{"old", "a\rb\r\n"}, {"in", "a\rbab"}}, "", "", 0, {{"out", "a\rb"}}},
      {"mutarm: mixed line ends pair by line", &mutarm, {"/iin", "/oout", "old", "new"}, "", "",
       {{"old", "a\r\nb\nc\r"}, {"new", "1\n2\r\n3\n"}, {"in", "abc\r\n"}}, "",
       "Last line of Old String file has no line end: not used.\r\n", 0, {{"out", "12c\r\n"}}},
      {"mutar: CR-only input on standard input loses its CRs", &mutar, {"b", "X"}, "", "a\rb\r", {},
       "aX", "", 0, {}},
      {"mutar: mixed line ends in a named file pass", &mutar, {"/iin", "/oout", "\\n", "|"}, "", "",
       {{"in", "a\r\nb\rc\n"}}, "", "", 0, {{"out", "a\r|b\rc|"}}},
  });
  // clang-format on
}

TEST(Faults, LongLinesAndArguments) {
  const std::string a1500(1500, 'a'), big(102400, 'a');
  std::string escaped;
  for (int i = 0; i < 25600; i++) escaped += "\\x41";
  // clang-format off
  runcases({
      // With the default /l1000 a line is read in pieces of 999 bytes; each
      // piece loses its last byte and counts as a line of its own.
      {"mutarm: over-long line read in pieces", &mutarm, {"/iin", "/oout", "old", "new"}, "", "",
       {{"old", a1500 + "\n"}, {"new", "X\nY\n"}, {"in", std::string(1499, 'a')}}, "",
       "Line 1 of Old String file is longer than /l allows: it was cut into pieces.\r\n", 0,
       {{"out", "XY"}}},
      {"mutarm: 100 KB line in one piece with a huge /l", &mutarm,
       {"/l4294967295", "/iin", "/oout", "old", "new"}, "", "",
       {{"old", big + "\n"}, {"new", "X\n"}, {"in", "b" + big + "b"}}, "", "", 0, {{"out", "bXb"}}},
      {"mutar: 100 KB old pattern argument", &mutar, {"/iin", "/oout", big, "X"}, "", "",
       {{"in", big + "a"}}, "", "", 0, {{"out", "Xa"}}},
      {"mutar: 100 KB of escapes", &mutar, {"/oout", "b", escaped}, "", "ab", {},
       "", "", 0, {{"out", "a" + std::string(25600, 'A')}}},
      {"mutar: 100 KB illegal escape is echoed whole", &mutar, {"/oout", big + "\\g"}, "", "", {},
       "", "Illegal preprocessor string: " + big + "\\g\r\n", 10, {{"out", absent}}},
      {"mutar: 100 KB input name", &mutar, {"/i" + big, "a"}, "", "", {},
       "", "Error when opening input.\r\n", 3, {}},
      {"mutar: 100 KB unknown option", &mutar, {"/x" + big}, "", "", {},
       "", "Unknown argument: /x" + big + "\r\n", 5, {}},
      {"mutarm: 100 KB OldPatFile name", &mutarm, {"/oout", big}, "", "", {},
       "", "Error when opening Old String file.\r\n", 4, {{"out", absent}}},
  });
  // clang-format on
}

TEST(Faults, NumbersAtAndBeyond2To32) {
  // clang-format off
  runcases({
      // Ranges and caps are 64-bit: no wrap at 2^32, and a value that does
      // not fit in 64 bits is illegal.
      {"/n2^32+1 caps beyond 2^32", &mutar, {"/n4294967297", "a", "b"}, "", "aaa", {},
       "bbb", "", 0, {}},
      {"/n past 2^64 is illegal", &mutar, {"/n99999999999999999999", "a", "b"}, "", "aa", {},
       "", "Illegal argument: /n99999999999999999999\r\n", 6, {}},
      {"/n hex 2^64-1", &mutar, {"/nxFFFFFFFFFFFFFFFF", "a", "b"}, "", "aa", {}, "bb", "", 0, {}},
      {"/n hex 2^64 is illegal", &mutar, {"/nx10000000000000000", "a", "b"}, "", "aa", {},
       "", "Illegal argument: /nx10000000000000000\r\n", 6, {}},
      {"/n octal 2^32 caps nothing", &mutar, {"/no40000000000", "a", "b"}, "", "aa", {},
       "bb", "", 0, {}},
      {"/s2^32+3 starts beyond the input", &mutar, {"/s4294967299", "a", "b"}, "", "aaaaaaaaaa", {},
       "aaaaaaaaaa", "", 1, {}},
      {"/s2^32 starts beyond the input", &mutar, {"/s4294967296", "a", "b"}, "", "aa", {},
       "aa", "", 1, {}},
      {"/e2^32-1 ends nowhere", &mutar, {"/e4294967295", "a", "b"}, "", "aa", {}, "bb", "", 0, {}},
      {"/e2^32 ends nowhere", &mutar, {"/e4294967296", "a", "b"}, "", "aa", {}, "bb", "", 0, {}},
      {"/E2^64-1 ends nowhere", &mutar, {"/E18446744073709551615", "a", "b"}, "", "a\na", {},
       "b\r\nb", "", 0, {}},
      {"/S past 2^64 is illegal", &mutar, {"/S18446744073709551616", "a", "b"}, "", "aa", {},
       "", "Illegal argument: /S18446744073709551616\r\n", 6, {}},
      {"/p2^32+5 is step 5", &mutar, {"/p4294967301", "a", "b"}, "", "a", {}, "b", "", 0, {}},
      {"mutar /l2^32 is raised to the pattern", &mutar, {"/l4294967296", "ab", "X"}, "", "aab", {},
       "aX", "", 0, {}},
      {"mutarm /l2^32 leaves no room", &mutarm, {"/l4294967296", "old"}, "", "a", {{"old", "a\n"}},
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"mutarm /l2^32+2 leaves no room", &mutarm, {"/l4294967298", "old"}, "", "a",
       {{"old", "a\n"}}, "", "Error allocating required buffers.\r\n", 4, {}},
      {"mutarm /l2^32+3 holds one byte", &mutarm, {"/l4294967299", "old"}, "", "ab",
       {{"old", "a\n"}}, "b", "", 0, {}},
      {"mutarm /b2^16 is 0", &mutarm, {"/b65536", "old"}, "", "a", {{"old", "a\n"}},
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"mutarm /B2^16+1 is 1: cycling", &mutarm, {"/m", "/B65537", "old"}, "", "ab",
       {{"old", "a\nb\n"}}, "",
       "Input File: con\r\nOutput File: con\r\nOld Pattern File: old\r\n"
       "New Pattern File: <none>\r\nTotal Number Pattern-File Cycles: 2\r\n"
       "Bytes Read: 2             Bytes Written: 0\r\n"
       "Lines Read: 0             Lines Written: 0\r\n"
       "Total Number Replacements Performed: 2\r\n",
       0, {}},
      {"mutarm /N2^32 allows every cycle", &mutarm, {"/N4294967296", "old"}, "", "a",
       {{"old", "a\n"}}, "", "", 0, {}},
      {"mutarm /N past 2^64 is illegal", &mutarm, {"/N18446744073709551616", "old"}, "", "a",
       {{"old", "a\n"}}, "", "Illegal argument: /N18446744073709551616\r\n", 6, {}},
  });
  // clang-format on
}

// Every byte but NUL in the letter's place: the options of each program act,
// everything else is refused. The programs run directly, without a shell or
// a directory, as there are many cases and none names a file.
TEST(Faults, EveryCharacterInOptionPosition) {
  struct letters {
    const program* prog;
    std::string known;
    std::string nopattern;  // message when an option alone leaves no old pattern
  };
  const letters progs[] = {
      {&mutar, "atmquiolnpsSeEOR", "No old pattern given.\r\n"},
      {&mutarm, "atmquiolnpsSeELbBN", "No Old String file given.\r\n"},
  };
  for (const letters& l : progs) {
    std::vector<std::pair<std::string, std::string>> cases;  // argument, message
    std::vector<int> codes;
    for (int c = 1; c < 256; c++) {
      if (c == 'h' || c == 'H') continue;  // help, tested with the help front end
      std::string arg = "/" + std::string(1, char(c));
      if (l.known.find(char(c)) == std::string::npos) {
        cases.push_back({arg, "Unknown argument: " + crlf(arg + "\n")});
        codes.push_back(5);
      } else if (c == 'O') {
        cases.push_back({arg, "Error when opening Old String file.\r\n"});
        codes.push_back(4);
      } else if (c == 'R') {
        cases.push_back({arg, "Error when opening New String file.\r\n"});
        codes.push_back(3);
      } else {
        cases.push_back({arg, c == 'q' ? "" : l.nopattern});
        codes.push_back(6);
      }
    }
    for (const char* odd : {"/", "//", "/\xc3\xa9", "/u/tmp"}) {
      cases.push_back({odd, "Unknown argument: " + std::string(odd) + "\r\n"});
      codes.push_back(5);
    }
    for (size_t i = 0; i < cases.size(); i++) {
      SCOPED_TRACE(std::string(l.prog->path) + " " + testing::PrintToString(cases[i].first));
      runresult r = runprog(l.prog->path, {cases[i].first});
      EXPECT_EQ(r.code, codes[i]);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, l.prog->banner + cases[i].second);
    }
  }
}

}  // namespace
