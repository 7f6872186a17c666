/*
 * Edits real files in a temporary folder through the in-place calls, then checks content, inode,
 * mode and folder listing. An edit runs from editopen through a full read of editinput and writes
 * to editoutput to editfinish, then editcommit, editclose and lastly editsettle. A status other
 * than editok stops an edit before its commit, but an opened file is closed either way. editone
 * takes a single file through the whole sequence, while tests that need batches or meddling
 * between steps make the calls themselves.
 */
#include "platform/inplace.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/testutil.h"

namespace {

// Uses lstat, so a symbolic link is described itself and not its target. The result starts zeroed,
// so a name that cannot be read shows mode 0 and inode 0.
struct stat statof(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// What an engine does with a file: reads it whole, then writes the new
// content in pieces of a few bytes (a few thousand for a large one), so
// that the comparison with the old bytes meets every boundary.
editstatus rewrite(editfile* e, const std::function<std::string(const std::string&)>& change) {
  std::string old;
  unsigned char buf[4096];
  while (size_t n = sread(editinput(e), buf, sizeof buf))
    old.append(reinterpret_cast<char*>(buf), n);
  std::string now = change(old);
  // Neither size divides the usual power-of-two buffers, so piece edges drift against them. The
  // 300000 bytes of the large cases go out as 73 pieces of 4093 and a last one of 1211.
  size_t chunk = now.size() < 1000 ? 7 : 4093;
  stream* out = editoutput(e);
  // Empty new content writes nothing at all, yet editoutput and editfinish are still called, which
  // is how a file gets emptied.
  for (size_t at = 0; at < now.size(); at += chunk)
    if (!swrite(out, reinterpret_cast<const unsigned char*>(now.data() + at),
                std::min(chunk, now.size() - at)))
      break;
  // A failed write merely ends the loop above; the caller learns of it from the status returned
  // here.
  return editfinish(e);
}

// Opens, rewrites and commits one file; the status of the first step that
// fails.
editstatus editone(const std::string& name,
                   const std::function<std::string(const std::string&)>& change,
                   const char* suffix = nullptr, bool nofollowON = false) {
  editstatus why;
  editfile* e = editopen(name.c_str(), nofollowON, why);
  if (!e) return why;
  // The status serves two steps: editcommit overwrites it for its batch of one, and runs only if
  // the rewrite ended in editok.
  why = rewrite(e, change);
  if (why == editok) editcommit(&e, 1, suffix, &why);
  editclose(e);
  // Settling here means that the replaced file is no longer held open when a test looks at the
  // folder or unmounts it.
  editsettle();
  return why;
}

std::string big(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += "line " + std::to_string(i) + "\n";
  s.resize(n);
  return s;
}

TEST(Inplace, NewContentTakesThePlaceOnlyWhenItDiffers) {
  // Long enough for the 4093-byte pieces. The change at offset 250001 falls in the 62nd piece
  // (249673 to 253765), after 61 equal ones, so a difference found late must still yield the
  // complete new content.
  const std::string large = big(300000);
  const struct {
    const char* name;
    std::string old, now;
    bool replaced;  // a new file took the name
  } cases[] = {
      {"same bytes", "abc\n", "abc\n", false},
      {"empty stays empty", "", "", false},
      {"first byte", "abc", "xbc", true},
      {"last byte", "abc", "abx", true},
      {"end cut off", "abcdef", "abc", true},
      {"everything cut", "abc", "", true},
      {"longer", "abc", "abcdef", true},
      {"from nothing", "", "new", true},
      {"same large", large, large, false},
      {"large, a change far in", large, large.substr(0, 250001) + "X" + large.substr(250002), true},
      {"large, grown at its end", large, large + "tail", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    std::string f = dir.file("f");
    writefile(f, c.old);
    // Set outright, since the mode a file is created with depends on the umask.
    chmod(f.c_str(), 0640);
    struct stat before = statof(f);
    const std::string now = c.now;
    ASSERT_EQ(editone(f, [&](const std::string&) { return now; }), editok);
    EXPECT_EQ(readfile(f), c.replaced ? c.now : c.old);
    struct stat after = statof(f);
    // A rename brings another inode under the name, whereas writing into the old file would keep
    // its number.
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (!c.replaced) {
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      // The change time also moves on a chmod or chown, so an equal file must not have its
      // attributes set again either.
      EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    }
    // A temporary file left beside the edited one would show up here.
    EXPECT_EQ(foldernames(dir.path), std::vector<std::string>{"f"});
  }
}

TEST(Inplace, KindsOfFileThatAreRefused) {
  tempdir dir;
  writefile(dir.file("file"), "x");
  // Both names now share one inode with a link count of 2. A rename would part them, leaving the
  // other name with the old content, so either name is refused.
  ASSERT_EQ(link(dir.file("file").c_str(), dir.file("second").c_str()), 0);
  writefile(dir.file("target"), "x");
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  // The target is a regular file with one link, so with nofollowON the refusal can only come from
  // the link itself.
  ASSERT_EQ(symlink("target", dir.file("tolink").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  const struct {
    std::string name;
    bool nofollowON;
    editstatus why;
  } cases[] = {
      {dir.file("absent"), false, editmissing},
      {dir.file("dangling"), false, editmissing},
      {dir.file("file"), false, editlinked},
      {dir.file("second"), false, editlinked},
      {dir.file("fifo"), false, editnotregular},
      {"/dev/null", false, editnotregular},
      {dir.file("folder"), false, editfolder},
      {dir.path + "/", false, editfolder},
      {dir.file("target") + "/", false, editmissing},
      // A walk does not follow links.
      {dir.file("tolink"), true, editnotregular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as editok, which no case expects, so a refusal that forgets to set the status is
    // caught.
    editstatus why = editok;
    EXPECT_EQ(editopen(c.name.c_str(), c.nofollowON, why), nullptr);
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(readfile(dir.file("file")), "x");
}

TEST(Inplace, SymbolicLinkLeadsToItsTargetAndStaysALink) {
  tempdir dir;
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  writefile(dir.file("real/t.txt"), "colour");
  ASSERT_EQ(symlink("real/t.txt", dir.file("one").c_str()), 0);
  // Each link is relative to its own folder: "two" leads to "one", and that to "real/t.txt". The
  // new file must be made in "real", not beside the link that was named.
  ASSERT_EQ(symlink("one", dir.file("two").c_str()), 0);  // a chain
  ASSERT_EQ(editone(
                dir.file("two"), [](const std::string&) { return std::string("color"); }, ".bak"),
            editok);
  EXPECT_TRUE(S_ISLNK(statof(dir.file("two")).st_mode));
  EXPECT_TRUE(S_ISLNK(statof(dir.file("one")).st_mode));
  EXPECT_EQ(readfile(dir.file("real/t.txt")), "color");
  // The backup stands beside the file it keeps.
  EXPECT_EQ(readfile(dir.file("real/t.txt.bak")), "colour");
  EXPECT_EQ(foldernames(dir.file("real")), (std::vector<std::string>{"t.txt", "t.txt.bak"}));
}

TEST(Inplace, BackupKeepsTheOldFileItself) {
  tempdir dir;
  std::string f = dir.file("f");
  writefile(f, "old");
  writefile(f + "~", "an older backup");
  struct stat before = statof(f);
  ASSERT_EQ(editone(
                f, [](const std::string&) { return std::string("new"); }, "~"),
            editok);
  EXPECT_EQ(readfile(f), "new");
  EXPECT_EQ(readfile(f + "~"), "old");
  // The same inode shows that the backup is the old file under another name, not a copy of it.
  EXPECT_EQ(statof(f + "~").st_ino, before.st_ino);
  // One link left means the old file has lost its former name; the older backup was displaced by
  // it.
  EXPECT_EQ(statof(f + "~").st_nlink, 1u);
  // Nothing to replace: no backup either.
  writefile(dir.file("g"), "same");
  ASSERT_EQ(editone(
                dir.file("g"), [](const std::string& s) { return s; }, "~"),
            editok);
  EXPECT_EQ(foldernames(dir.path), (std::vector<std::string>{"f", "f~", "g"}));
  // A backup name that cannot be taken leaves the file as it was.
  ASSERT_EQ(mkdir(dir.file("h.bak").c_str(), 0755), 0);
  // A file inside keeps the folder from being removed, so the backup name cannot be freed that way
  // either.
  writefile(dir.file("h.bak/x"), "");
  writefile(dir.file("h"), "old");
  EXPECT_EQ(editone(
                dir.file("h"), [](const std::string&) { return std::string("new"); }, ".bak"),
            editbackupfailed);
  EXPECT_EQ(readfile(dir.file("h")), "old");
  EXPECT_EQ(foldernames(dir.path), (std::vector<std::string>{"f", "f~", "g", "h", "h.bak"}));
}

TEST(Inplace, KeepsModeOwnerAndAttributes) {
  tempdir dir;
  std::string f = dir.file("f");
  writefile(f, "colour");
  bool root = geteuid() == 0;
  if (root) {
    // Must come before the chmod: on Linux a change of owner clears the set-group-ID bit of a
    // group-executable file, even for root, and 02751 would become 0751.
    ASSERT_EQ(chown(f.c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(chmod(f.c_str(), 02751), 0);
  // Not every file system takes user attributes; where this fails, the check below is left out.
  bool attrs = setxattr(f.c_str(), "user.note", "kept", 4, 0) == 0;
  ASSERT_EQ(editone(f, [](const std::string&) { return std::string("color"); }), editok);
  struct stat st = statof(f);
  EXPECT_EQ(st.st_mode & 07777, 02751u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  if (attrs) {
    // The attribute is stored as 4 bytes without a terminator; the zeroed rest of the buffer ends
    // the string for the comparison.
    char value[16] = {};
    EXPECT_EQ(getxattr(f.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
}

TEST(Inplace, FileChangedWhileItIsRewrittenIsLeftAlone) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> meddle;
    bool beforefinish;  // while it was read, else between finish and commit
  } cases[] = {
      {"grown while read", [](const std::string& f) { writefile(f, "colour and more"); }, true},
      {"touched while read",
       [](const std::string& f) {
         // Content and size stay the same here, so only the time stamps can give the change away.
         std::filesystem::last_write_time(
             f, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
       },
       true},
      {"mode changed while read", [](const std::string& f) { chmod(f.c_str(), 0600); }, true},
      {"grown before the rename", [](const std::string& f) { writefile(f, "colour and more"); },
       false},
      {"replaced before the rename",
       [](const std::string& f) {
         // The name gets another inode, while the file opened earlier keeps its content; looking
         // at the open file's bytes alone would miss this.
         writefile(f + ".x", "other");
         rename((f + ".x").c_str(), f.c_str());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    std::string f = dir.file("f");
    writefile(f, "colour");
    editstatus why;
    editfile* e = editopen(f.c_str(), false, why);
    ASSERT_NE(e, nullptr);
    // rewrite calls this after reading the old content to its end and before writing any of the
    // new, so the meddling falls between the read and editfinish.
    why = rewrite(e, [&](const std::string&) {
      if (c.beforefinish) c.meddle(f);
      return std::string("color");
    });
    if (c.beforefinish) {
      EXPECT_EQ(why, editchanged);
    } else {
      // The finish saw an unchanged file, so it is up to editcommit to look again before it takes
      // the name.
      ASSERT_EQ(why, editok);
      c.meddle(f);
      editcommit(&e, 1, nullptr, &why);
      EXPECT_EQ(why, editchanged);
    }
    editclose(e);
    // What the other writer left must survive, whichever step noticed it.
    EXPECT_NE(readfile(f), "color");
    EXPECT_EQ(foldernames(dir.path), std::vector<std::string>{"f"});
  }
}

TEST(Inplace, BatchCommitsEachFileOfIt) {
  tempdir dir;
  std::vector<editfile*> batch;
  for (int i = 0; i < 5; i++) {
    std::string f = dir.file("f" + std::to_string(i));
    writefile(f, "colour " + std::to_string(i));
    editstatus why;
    editfile* e = editopen(f.c_str(), false, why);
    ASSERT_NE(e, nullptr);
    // Odd files get their own bytes back and even ones a new text, so f0, f2 and f4 have something
    // pending while f1 and f3 do not. All five go into the batch, and an unchanged one must also
    // report editok.
    ASSERT_EQ(
        rewrite(e, [&](const std::string& s) { return i % 2 ? s : "color " + std::to_string(i); }),
        editok);
    EXPECT_EQ(editpending(e), i % 2 == 0);
    EXPECT_FALSE(editnamed(e));
    batch.push_back(e);
  }
  // Before the commit every file has its old content and no new file
  // shows in the folder.
  EXPECT_EQ(foldernames(dir.path).size(), 5u);
  EXPECT_EQ(readfile(dir.file("f0")), "colour 0");
  // One status per file, in the order of the batch.
  std::vector<editstatus> results(batch.size());
  editcommit(batch.data(), batch.size(), nullptr, results.data());
  for (size_t i = 0; i < batch.size(); i++) {
    EXPECT_EQ(results[i], editok);
    editclose(batch[i]);
    EXPECT_EQ(readfile(dir.file("f" + std::to_string(i))),
              (i % 2 ? "colour " : "color ") + std::to_string(i));
  }
  EXPECT_EQ(foldernames(dir.path).size(), 5u);
  EXPECT_GE(editbatch(4), 1u);
  EXPECT_LE(editbatch(4), 1024u);
}

// Listing the folder takes a descriptor of its own, which is counted in each call and so cancels
// out when two counts are compared.
size_t opendescriptors() { return foldernames("/proc/self/fd").size(); }

// The old files stay open past their rename and are let go later; once
// settled, none is left open, whether its commit went through or not.
TEST(Inplace, ReplacedFilesAreLetGoOnceSettled) {
  tempdir dir;
  size_t before = opendescriptors();
  std::vector<editfile*> batch;
  for (int i = 0; i < 4; i++) {
    std::string f = dir.file("f" + std::to_string(i));
    writefile(f, "colour");
    editstatus why;
    editfile* e = editopen(f.c_str(), false, why);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(rewrite(e, [](const std::string&) { return std::string("color"); }), editok);
    batch.push_back(e);
  }
  // Changed after it was read: its commit fails.
  writefile(dir.file("f3"), "colours");
  std::vector<editstatus> results(batch.size());
  editcommit(batch.data(), batch.size(), nullptr, results.data());
  for (editfile* e : batch) editclose(e);
  editsettle();
  EXPECT_EQ(results, (std::vector<editstatus>{editok, editok, editok, editchanged}));
  EXPECT_EQ(opendescriptors(), before);
  EXPECT_EQ(readfile(dir.file("f0")), "color");
  EXPECT_EQ(readfile(dir.file("f3")), "colours");
}

// Threads that commit at the same time share the syncs of the file system:
// every file of every batch is committed, none waits for ever.
TEST(Inplace, ThreadsCommittingAtOnceAllGetTheirFilesCommitted) {
  tempdir dir;
  const int threads = 6, batches = 4, per = 5;
  // Each thread touches only its own element, so no lock is needed; the sums are read after the
  // joins.
  std::vector<int> failures(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int b = 0; b < batches; b++) {
        std::vector<editfile*> batch;
        for (int i = 0; i < per; i++) {
          // Numbers run on across a thread's batches, so no two edits share a name: item 3 of
          // batch 2 in thread 0 is "f0-13". In all 6 * 4 * 5 = 120 files are made.
          std::string f = dir.file("f" + std::to_string(t) + "-" + std::to_string(b * per + i));
          writefile(f, "colour " + f);
          editstatus why;
          editfile* e = editopen(f.c_str(), false, why);
          if (!e || rewrite(e, [&](const std::string&) { return "color " + f; }) != editok) {
            failures[t]++;
            if (e) editclose(e);
            // A file that failed is already closed and counted, and must stay out of the batch.
            continue;
          }
          batch.push_back(e);
        }
        std::vector<editstatus> results(batch.size());
        editcommit(batch.data(), batch.size(), nullptr, results.data());
        for (size_t i = 0; i < batch.size(); i++) {
          failures[t] += results[i] != editok;
          editclose(batch[i]);
        }
      }
    });
  for (std::thread& t : pool) t.join();
  editsettle();
  EXPECT_EQ(failures, std::vector<int>(threads, 0));
  std::vector<std::string> names = foldernames(dir.path);
  // The exact count also rules out temporary files left in the folder.
  ASSERT_EQ(names.size(), size_t(threads * batches * per));
  for (const std::string& n : names) EXPECT_EQ(readfile(dir.file(n)), "color " + dir.file(n));
}

TEST(Inplace, UncommittedNewContentLeavesNothingBehind) {
  tempdir dir;
  std::string f = dir.file("f");
  writefile(f, "colour");
  editstatus why;
  editfile* e = editopen(f.c_str(), false, why);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(rewrite(e, [](const std::string&) { return std::string("color"); }), editok);
  // Makes sure there is new content to discard, or the checks below would prove nothing.
  ASSERT_TRUE(editpending(e));
  editclose(e);
  EXPECT_EQ(readfile(f), "colour");
  EXPECT_EQ(foldernames(dir.path), std::vector<std::string>{"f"});
}

// Runs body in a child under user and group 65534 and returns its exit code.
int asnobody(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // Groups go first and the user last: once user 0 is given up, the process may no longer change
    // its groups.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(99);
    // _exit skips the exit handlers and buffered output inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Inplace, PermissionsOfFileAndFolderAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  tempdir dir;
  chmod(dir.path.c_str(), 0777);
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("open").c_str(), 0777), 0);
  // The mode given to mkdir is cut by the umask; chmod is not.
  chmod(dir.file("open").c_str(), 0777);
  writefile(dir.file("locked/f"), "colour");
  writefile(dir.file("open/readonly"), "colour");
  writefile(dir.file("open/writable"), "colour");
  // User 65534 owns all three files, so "locked/f" is writable to it and only the folder, root's
  // with mode 0755, stands in the way.
  chown(dir.file("locked/f").c_str(), 65534, 65534);
  chown(dir.file("open/writable").c_str(), 65534, 65534);
  chown(dir.file("open/readonly").c_str(), 65534, 65534);
  chmod(dir.file("locked/f").c_str(), 0644);
  // The folder "open" would let a rename replace this file despite its mode, so the refusal has to
  // come from a look at the file's own permissions.
  chmod(dir.file("open/readonly").c_str(), 0444);
  const struct {
    const char* name;
    editstatus why;
  } cases[] = {
      {"locked/f", editfolderlocked},
      {"open/readonly", editreadonly},
      {"open/writable", editok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = dir.file(c.name);
    int code = asnobody(
        [&] { return int(editone(f, [](const std::string&) { return std::string("color"); })); });
    ASSERT_NE(code, 99) << "cannot switch to user 65534";
    EXPECT_EQ(code, int(c.why));
    EXPECT_EQ(readfile(f), c.why == editok ? "color" : "colour");
  }
  // Root may write a read-only file, as it may any other.
  EXPECT_EQ(editone(dir.file("open/readonly"), [](const std::string&) { return std::string("x"); }),
            editok);
  EXPECT_EQ(statof(dir.file("open/readonly")).st_mode & 0777, 0444u);
}

TEST(Inplace, FullFileSystemLeavesTheFileAsItWas) {
  tempdir dir;
  std::string mnt = dir.file("mnt");
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  // Mounting needs privileges that a plain user or a container may lack.
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  std::string f = mnt + "/f";
  writefile(f, big(40000));
  // The new content does not fit beside the old.
  EXPECT_EQ(editone(f, [](const std::string& s) { return s + s; }), editwritefailed);
  EXPECT_EQ(readfile(f), big(40000));
  EXPECT_EQ(foldernames(mnt), std::vector<std::string>{"f"});
  // Where it fits, it is written.
  EXPECT_EQ(editone(f, [](const std::string& s) { return s.substr(0, 10); }), editok);
  EXPECT_EQ(readfile(f), big(10));
  // The temporary folder cannot be removed while something is mounted in it. The checks after the
  // mount are EXPECTs, which do not return early, so this line is reached even when one fails.
  umount(mnt.c_str());
}

}  // namespace
