/*
 * Checks which paths a folder walk reports, in what order, and what it does with folders it cannot
 * open. walkall drives a whole walk, from walkstart through repeated walknext calls to walkclose,
 * and flattens it into a list that the tests compare with literal paths. The unreadable-folder
 * test does this in a child under another user id and gets the list back through a pipe.
 */
#include "platform/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

// Every step of a walk of root: files as their paths, unreadable folders
// with "!" in front.
std::vector<std::string> walkall(const std::string& root) {
  std::vector<std::string> seen;
  // A null walk becomes a one-entry list, so a root that cannot be opened is not mistaken for an
  // empty folder.
  folderwalk* w = walkstart(root.c_str());
  if (!w) return {"cannot start"};
  std::string path;
  for (walkstep s; (s = walknext(w, path)) != walkend;)
    seen.push_back(s == walkfile ? path : "!" + path);
  walkclose(w);
  return seen;
}

TEST(Walk, SortedRegularFilesDotNamesAndLinksSkipped) {
  tempdir dir;
  const std::string t = dir.file("t");
  // The empty string creates t itself, and parents come before their children because mkdir makes
  // one level at a time.
  for (const char* d : {"", "/b", "/b/deep", "/a.d", "/.hidden", "/Z"})
    ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  for (const char* f : {"/b/2", "/b/10", "/b/deep/x", "/a.d/y", "/.hidden/z", "/.dot", "/a", "/a b",
                        "/-lead", "/n\nl", "/Z/z", "/\xc3\xa9"})
    writefile(t + f, "x");
  ASSERT_EQ(symlink("a", (t + "/link").c_str()), 0);
  ASSERT_EQ(symlink("b", (t + "/linkdir").c_str()), 0);
  ASSERT_EQ(mkfifo((t + "/fifo").c_str(), 0644), 0);
  // Byte order: "-" < "Z" < "a" < "a b" < "a.d" < "b" < 0xC3; inside b,
  // "10" < "2" < "deep".
  const std::vector<std::string> want = {t + "/-lead", t + "/Z/z",     t + "/a",   t + "/a b",
                                         t + "/a.d/y", t + "/b/10",    t + "/b/2", t + "/b/deep/x",
                                         t + "/n\nl",  t + "/\xc3\xa9"};
  // The name starting with 0xC3 comes last only if bytes compare as unsigned; as a signed char it
  // would be negative and sort first.
  EXPECT_EQ(walkall(t), want);
  // A root named with a "/" at its end, or through a link, is walked the same.
  std::vector<std::string> slashed;
  for (const std::string& p : walkall(t + "/")) slashed.push_back(p);
  // Equality with want also shows that the trailing slash is not doubled in the paths.
  EXPECT_EQ(slashed, want);
  ASSERT_EQ(symlink("t", dir.file("tl").c_str()), 0);
  std::vector<std::string> vialink = walkall(dir.file("tl"));
  ASSERT_EQ(vialink.size(), want.size());
  // Paths keep the root as it was given, here the link's name, so the list cannot be compared with
  // want directly.
  EXPECT_EQ(vialink[0], dir.file("tl") + "/-lead");
  // A dot root is named, not met.
  ASSERT_EQ(chdir(t.c_str()), 0);
  EXPECT_EQ(walkall(".").front(), "./-lead");
  // The working directory belongs to the whole process, so it must leave the folder that tempdir
  // is about to remove.
  ASSERT_EQ(chdir("/"), 0);
}

TEST(Walk, RootThatIsNoFolder) {
  tempdir dir;
  writefile(dir.file("f"), "x");
  EXPECT_EQ(walkstart(dir.file("f").c_str()), nullptr);
  EXPECT_EQ(walkstart(dir.file("absent").c_str()), nullptr);
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);
  EXPECT_TRUE(walkall(dir.file("empty")).empty());
}

TEST(Walk, UnreadableFolderIsToldAndPassed) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  tempdir dir;
  // mkdtemp creates the folder with mode 0700, which would keep the other user from reaching t at
  // all.
  chmod(dir.path.c_str(), 0755);
  const std::string t = dir.file("t");
  for (const char* d : {"", "/a", "/b"}) ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  writefile(t + "/a/x", "x");
  writefile(t + "/b/y", "y");
  chmod((t + "/a").c_str(), 0700);
  // Root reads every folder; another user is kept out of a.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The group ids change first, while the process still has the privilege to do so. Exit code 99
    // fails the status check below, where it prints as 99 * 256 = 25344.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(99);
    std::string all;
    for (const std::string& s : walkall(t)) all += s + "|";
    [[maybe_unused]] ssize_t k = write(fds[1], all.data(), all.size());
    _exit(0);
  }
  // The read loop ends only when no write end is left open, the parent's own included.
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The unreadable a is reported in its sorted place, its x is not listed, and the walk still goes
  // on to b.
  EXPECT_EQ(got, "!" + t + "/a|" + t + "/b/y|");
}

}  // namespace
