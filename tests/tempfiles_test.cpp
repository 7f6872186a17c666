/*
 * Checks temporary files that live in an open folder and are tracked by slot. tempcreate returns a
 * slot, negative on failure, and an open descriptor through its last argument; the slot then goes
 * to tempname, temprename or tempremove. The signal tests run in a forked child, since the raised
 * signal may end the process, and the parent judges by wait status and folder contents.
 */
#include "platform/tempfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/inplace.h"
#include "tests/testutil.h"

namespace {

// Runs body in a child with the default signal actions and returns its
// wait status.
int inchild(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // Ignored signals are inherited across fork, and trapinterrupts leaves an ignored signal
    // ignored, so one ignored in the parent would spoil the signal tests.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
    body();
    // _exit runs no destructors, so the child cannot remove the tempdir that the parent still has
    // to inspect.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Tempfiles, NameIsRecognisable) {
  tempdir dir;
  int dirfd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  // The expected name is 1 dot, 241 of the 250 letters, 7 bytes of ".mutar-" and 6 random
  // characters: 255 bytes, the usual Linux limit for a name.
  const std::string longleaf(250, 'n');
  const struct {
    std::string leaf;
    std::string pattern;
  } cases[] = {
      {"notes.txt", "\\.notes\\.txt\\.mutar-[A-Za-z0-9]{6}"},
      {"-x y\nz", "\\.-x y\nz\\.mutar-[A-Za-z0-9]{6}"},
      // Cut short to stay a legal name.
      {longleaf, "\\." + std::string(241, 'n') + "\\.mutar-[A-Za-z0-9]{6}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    int fd = -1;
    int slot = tempcreate(dirfd, c.leaf.c_str(), fd);
    ASSERT_GE(slot, 0);
    std::string name = tempname(slot);
    EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << name;
    EXPECT_EQ(foldernames(dir.path), std::vector<std::string>{name});
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);
    tempremove(slot);
    EXPECT_TRUE(foldernames(dir.path).empty());
  }
  close(dirfd);
}

TEST(Tempfiles, RenameTakesTheFilesPlace) {
  tempdir dir;
  writefile(dir.file("f"), "old");
  int dirfd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  int fd = -1;
  int slot = tempcreate(dirfd, "f", fd);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_TRUE(temprename(slot, "f"));
  EXPECT_EQ(readfile(dir.file("f")), "new");
  EXPECT_EQ(foldernames(dir.path), std::vector<std::string>{"f"});
  close(dirfd);
}

TEST(Tempfiles, SignalRemovesEveryNamedFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(sig));
    tempdir dir;
    writefile(dir.file("a"), "old a");
    writefile(dir.file("b"), "old b");
    int status = inchild([&] {
      trapinterrupts();
      int dirfd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
      int fa = -1, fb = -1, fc = -1;
      int a = tempcreate(dirfd, "a", fa);
      int b = tempcreate(dirfd, "b", fb);
      // One already renamed: it is the file now, and stays.
      int c = tempcreate(dirfd, "c", fc);
      // Exit codes 1 (setup failed) and 2 (the signal did not kill) both fail the WIFSIGNALED
      // check below, which prints the status.
      if (a < 0 || b < 0 || c < 0 || write(fc, "new c", 5) != 5 || !temprename(c, "c")) _exit(1);
      raise(sig);
      _exit(2);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    // Exactly these names means the temporaries for a and b are gone, while c exists only through
    // its rename.
    EXPECT_EQ(foldernames(dir.path), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(readfile(dir.file("a")), "old a");
    EXPECT_EQ(readfile(dir.file("c")), "new c");
  }
}

TEST(Tempfiles, IgnoredSignalStaysIgnored) {
  tempdir dir;
  int status = inchild([&] {
    signal(SIGHUP, SIG_IGN);
    trapinterrupts();
    int dirfd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    int fd = -1;
    if (tempcreate(dirfd, "f", fd) < 0) _exit(1);
    // An ignored signal lets raise return, so the child reaches exit code 3. Its temporary file
    // then stays behind as the single name counted below.
    raise(SIGHUP);
    _exit(3);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(foldernames(dir.path).size(), 1u);
}

}  // namespace
