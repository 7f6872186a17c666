// Runs over many files, as users run them: file arguments, /w in place
// with and without a backup, /r, /f lists, /d, over every kind of file a
// hostile user or a packager meets, against the built programs. Each case
// is a bash script run in a fresh folder: its set-up, the program, and a
// check whose output is compared, so that modes, owners, links and
// attributes are read by the system's own tools.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

// One row of a table that runfilecases turns into a bash script. The setup, args and check strings
// are pasted into it as they are, so each must be valid bash after C++ unescaping.
struct filecase {
  std::string name;
  // Set-up and check run in the same shell, so a variable set here, such as ino, can still be read
  // in check. A failing set-up does not stop the script by itself; it shows up through its message
  // on standard error or through the later comparisons.
  std::string setup;  // bash, in the case's folder
  const program* prog;
  // Pasted unquoted, so names with spaces need their own quotes, and a row may add a here-string,
  // a redirection or a pipe. With a pipe, out and code belong to the last command of the pipe, not
  // to the program.
  std::string args;  // bash words after the program
  std::string out;   // the program's standard output
  std::string err;   // its standard error, after the banner where there is one
  // The rows expect 0 when a match was found, 1 when there was nothing to replace, 3 when a file
  // or list could not be handled, even if other files were, and 6 when the arguments are refused.
  int code;
  std::string check;  // bash, after the run; its output must be checkout
  std::string checkout;
  std::string as = "";  // "nobody": the program runs as user and group 65534
};

// Drops the carriage returns, because the cases run with MUTAR_STDIO=binary and their standard
// error is compared with plain newlines.
std::string runbanner(const program& p) {
  std::string b;
  for (char c : p.banner)
    if (c != '\r') b += c;
  return b;
}

// Builds one script per row, runs it under bash and compares four things: the exit code, both
// output streams of the program, and what the script itself prints. All are EXPECT checks, so a
// failing row does not keep the later ones from running.
void runfilecases(const std::vector<filecase>& cases) {
  for (const filecase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two folders, so that the captured out, err and code files do not appear in the folder that
    // the checks list with ls -A. Both are made anew for each row.
    tempdir dir, results;
    // Another user runs a copy of the program from a folder it may enter,
    // wherever the build is.
    std::string as = c.as == "nobody" ? "cp \"$3\" \"$2/prog\" && chmod 755 \"$2\" \"$2/prog\" && "
                                        "set -- \"$1\" \"$2\" \"$2/prog\" && "
                                        "setpriv --reuid=65534 --regid=65534 --clear-groups "
                                      : "";
    // In the script $1 is the case's folder, $2 the results folder and $3 the program. The text in
    // as ends with setpriv and its options, so the env command that follows becomes what setpriv
    // runs. The shell opens the redirections before setpriv changes the user, so user 65534 needs
    // no right to write in the results folder. The exit code is saved at once, before check can
    // overwrite $?.
    std::string script = "cd \"$1\" || exit 99\n" + c.setup + "\n" + as +
                         "env MUTAR_COMPAT= MUTAR_STDIO=binary \"$3\" " + c.args +
                         " >\"$2/out\" 2>\"$2/err\"; echo $? >\"$2/code\"\n" + c.check;
    runresult r =
        runprog("/bin/bash", {"-c", script, "bash", dir.path, results.path, c.prog->path});
    // The program's own standard error goes to a file, so text here comes from the set-up or the
    // check, and any such text fails the row.
    EXPECT_EQ(r.err, "") << "the script itself";
    std::string err = readfile(results.file("err"));
    std::string banner = runbanner(*c.prog);
    // Only a banner at the very start is removed. A run that prints none is compared whole, so
    // rows need not say whether a banner is expected.
    if (err.compare(0, banner.size(), banner) == 0) err.erase(0, banner.size());
    // The file holds what echo wrote, hence the newline: code 3 is compared as "3\n".
    EXPECT_EQ(readfile(results.file("code")), std::to_string(c.code) + "\n");
    EXPECT_EQ(readfile(results.file("out")), c.out);
    EXPECT_EQ(err, c.err);
    // This is everything the script printed outside the redirected program, so a set-up that
    // prints something would have to list it in checkout too.
    EXPECT_EQ(r.out, c.checkout);
  }
}

// Lists what is in the folder, temporary files included (ls -A), one name
// a line, with newlines in names shown as "?".
const std::string lsall = "ls -A | tr '\\n' ' '; echo";

// Checks what /w does with each kind of name. Refused files give exit code 3 and must keep their
// text. In the /r row only d/f and d/sub/g count, giving 6 + 6 = 12 bytes read and 5 + 5 = 10
// written, with 0 lines because neither has a newline. The row with nothing to replace compares
// inode and date, since a rewrite with equal bytes would not show in the content. ls -Ab escapes
// the newline in a name, so three names count as three lines.
TEST(FilesCli, KindsOfFileInPlace) {
  runfilecases({
      {"a regular file", "printf 'a colour\\n' >f", &mutar, "/w colour color f", "", "", 0,
       "cat f; " + lsall, "a color\nf \n"},
      {"a symbolic link: the target is rewritten, the link stays",
       "mkdir d && printf colour >d/t && ln -s d/t l", &mutar, "/w colour color l", "", "", 0,
       "[ -L l ] && readlink l && cat d/t && echo && ls -A d", "d/t\ncolor\nt\n"},
      {"two hard links: refused, both names keep the old text", "printf colour >f && ln f g",
       &mutar, "/w colour color f", "", "f: has more than one hard link: left as it is.\n", 3,
       "cat f g; echo; stat -c %h f; " + lsall, "colourcolour\n2\nf g \n"},
      {"a read-only file in a writable folder, as root: rewritten, mode kept",
       "printf colour >f && chmod 444 f", &mutar, "/w colour color f", "", "", 0,
       "cat f; echo; stat -c %a f", "color\n444\n"},
      {"a FIFO is refused without waiting", "mkfifo p", &mutar, "/w colour color p", "",
       "p: is not a regular file: left as it is.\n", 3, lsall, "p \n"},
      {"a device is refused", "", &mutar, "/w colour color /dev/null", "",
       "/dev/null: is not a regular file: left as it is.\n", 3, "", ""},
      {"a folder without /r", "mkdir d && printf colour >d/f", &mutar, "/w colour color d", "",
       "d: is a folder (/r walks it).\n", 3, "cat d/f; echo", "colour\n"},
      {"a folder with /r: dot names and links inside are skipped",
       "mkdir -p d/sub d/.git && printf colour >d/f && printf colour >d/sub/g && "
       "printf colour >d/.hidden && printf colour >d/.git/h && printf colour >t && ln -s ../t d/l",
       &mutar, "/w /r /m colour color d", "",
       "d/f: Bytes Read: 6  Bytes Written: 5  Replacements: 1\n"
       "d/sub/g: Bytes Read: 6  Bytes Written: 5  Replacements: 1\n"
       "Input Files: 2\nOutput File: <in place>\nPattern Was Present On Command Line\n"
       "Bytes Read: 12            Bytes Written: 10\n"
       "Lines Read: 0             Lines Written: 0\n"
       "Total Number Replacements Performed: 2\n",
       0, "cat d/f d/sub/g d/.hidden d/.git/h t; echo", "colorcolorcolourcolourcolour\n"},
      {"a named dot file and a named dot folder are taken",
       "mkdir .d && printf colour >.d/f && printf colour >.f", &mutar, "/w /r colour color .f .d",
       "", "", 0, "cat .f .d/f; echo", "colorcolor\n"},
      {"names with spaces, newlines and a leading dash",
       "printf colour >'a b' && printf colour >\"$(printf 'n\\nl')\" && printf colour >-x", &mutar,
       "/w colour color 'a b' \"$(printf 'n\\nl')\" -x", "", "", 0,
       "cat -- 'a b' \"$(printf 'n\\nl')\" -x; echo; ls -Ab | wc -l", "colorcolorcolor\n3\n"},
      {"a missing file and a link that leads nowhere", "ln -s nowhere l", &mutar,
       "/w colour color absent l", "", "absent: cannot be opened.\nl: cannot be opened.\n", 3,
       lsall, "l \n"},
      {"one file fails, the others are done, in their order",
       "printf colour >a && ln a a2 && printf colour >b && printf x >c", &mutar,
       "/w colour color a b c", "", "a: has more than one hard link: left as it is.\n", 3,
       "cat a b c; echo", "colourcolorx\n"},
      {"nothing to replace: untouched, no temporary file, exit 1",
       "printf x >f && touch -d 2001-02-03 f && ino=$(stat -c %i f)", &mutar, "/w colour color f",
       "", "", 1, "[ \"$(stat -c %i f)\" = \"$ino\" ] && stat -c %y f | cut -c1-10; " + lsall,
       "2001-02-03\nf \n"},
  });
}

// Only the program runs as user 65534; set-up and check stay root. That is how cat can show the
// text of a file with mode 200, and how the files can be given to another owner beforehand.
TEST(FilesCli, PermissionsAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (findtool("setpriv").empty()) GTEST_SKIP() << "setpriv is not installed";
  // Lets user 65534 enter the case's folder without being able to write in it. The row with the
  // read-only folder relies on just that; the others widen it to 777 afterwards.
  const std::string open = "chmod 755 . && ";
  runfilecases({
      {"a read-only file in a writable folder",
       open + "chmod 777 . && printf colour >f && "
              "chown 65534:65534 f && chmod 444 f",
       &mutar, "/w colour color f", "", "f: is not writable: left as it is.\n", 3, "cat f; echo",
       "colour\n", "nobody"},
      {"a writable file in a read-only folder", open + "printf colour >f && chown 65534 f", &mutar,
       "/w colour color f", "", "f: its folder is not writable: left as it is.\n", 3, "cat f; echo",
       "colour\n", "nobody"},
      {"a file the user may write but not read",
       open + "chmod 777 . && printf colour >f && chown 65534 f && chmod 200 f", &mutar,
       "/w colour color f", "", "f: cannot be opened.\n", 3, "cat f; echo", "colour\n", "nobody"},
      {"the user's own file: owner kept, no other group to give",
       open + "chmod 777 . && printf colour >f && chown 65534:65534 f && chmod 640 f", &mutar,
       "/w colour color f", "", "", 0, "cat f; echo; stat -c '%u:%g %a' f",
       "color\n65534:65534 640\n", "nobody"},
  });
}

// Checks that a rewritten file keeps its metadata, and how backups are made. The backup row
// compares inodes: f.bak must have the inode f had before, so the backup is the old file itself
// and not a copy. Rows that need root or extra tools are added only where those are present, so
// the test passes with fewer rows elsewhere.
TEST(FilesCli, ModesOwnersAttributes) {
  bool root = geteuid() == 0;
  bool acl = !findtool("setfacl").empty() && !findtool("getfacl").empty();
  bool attr = !findtool("setfattr").empty() && !findtool("getfattr").empty();
  std::vector<filecase> cases = {
      {"mode with the set-group-ID bit", "printf colour >f && chmod 2751 f", &mutar,
       "/w colour color f", "", "", 0, "stat -c %a f", "2751\n"},
      {"a backup suffix keeps the old file, an old backup is replaced",
       "printf colour >f && printf older >f.bak && ino=$(stat -c %i f)", &mutar,
       "/w.bak colour color f", "", "", 0,
       "cat f f.bak; echo; [ \"$(stat -c %i f.bak)\" = \"$ino\" ] && " + lsall,
       "colorcolour\nf f.bak \n"},
      {"a backup suffix with a slash is refused", "printf colour >f", &mutar,
       "/w/tmp/ colour color f", "", "Illegal argument: /w/tmp/\n", 6, "cat f; echo", "colour\n"},
      {"no backup where nothing changes", "printf x >f", &mutar, "/w~ colour color f", "", "", 1,
       lsall, "f \n"},
  };
  // Giving a file to another owner needs root.
  if (root)
    cases.push_back({"owner and group, as root", "printf colour >f && chown 1234:5678 f", &mutar,
                     "/w colour color f", "", "", 0, "stat -c %u:%g f", "1234:5678\n"});
  // g is created after the default ACL is set, so it inherits an entry for user 4321, which
  // setfacl -b then removes. A new file made in that folder would inherit it again. The second
  // count is therefore 1, the owner's plain user:: line; an inherited entry would make it 2.
  if (acl)
    cases.push_back({"an ACL is kept, and a folder's default ACL does not creep in",
                     "printf colour >f && setfacl -m u:1234:rw f && setfacl -d -m u:4321:r . && "
                     "printf colour >g && setfacl -b g",
                     &mutar, "/w colour color f g", "", "", 0,
                     "getfacl -cp f g 2>/dev/null | grep -c user:1234:rw; "
                     "getfacl -cp g 2>/dev/null | grep -c user:",
                     "1\n1\n"});
  if (attr)
    cases.push_back({"an extended attribute is kept",
                     "printf colour >f && setfattr -n user.origin -v here f", &mutar,
                     "/w colour color f", "", "", 0,
                     "getfattr --only-values -n user.origin f; echo", "here\n"});
  runfilecases(cases);
}

TEST(FilesCli, DryRunAndLists) {
  // Holds one match in a, two in 'b c' and none in d. The text ends in &&, so where it is the
  // whole set-up, the program on the next line becomes the last link of the chain and runs only if
  // all three files were written.
  const std::string three = "printf colour >a && printf 'colour colour' >'b c' && printf x >d && ";
  // /f is given no hint whether names end in NUL or newline; one row uses each. The find command
  // leaves out .list because the shell creates that file while find is still walking the folder.
  runfilecases({
      {"dry run: a line per file that would change, nothing written", three, &mutar,
       "/w /d colour color a 'b c' d", "a: 1 replacement\nb c: 2 replacements\n", "", 0,
       "cat a 'b c' d; echo; " + lsall, "colourcolour colourx\na b c d \n"},
      {"dry run without /w reads what /w refuses", three + "ln a a2", &mutar,
       "/d colour color a /dev/null", "a: 1 replacement\n", "", 0, "cat a; echo", "colour\n"},
      {"dry run, nothing would change", "printf x >a", &mutar, "/w /d colour color a", "", "", 1,
       "", ""},
      {"a NUL list from find, a name with a newline in it",
       three + "mkdir s && printf colour >\"s/$(printf 'n\\nl')\" && "
               "find . -type f ! -name .list -print0 | sort -z >.list",
       &mutar, "/w /f.list colour color", "", "", 0, "cat a 'b c' d \"s/$(printf 'n\\nl')\"; echo",
       "colorcolor colorxcolor\n"},
      {"a line list on standard input", three, &mutar,
       "/w /d /f colour color <<<\"$(printf 'a\\nb c\\nd')\"",
       "a: 1 replacement\nb c: 2 replacements\n", "", 0, "", ""},
      {"a list that cannot be opened ends the run before any file", "printf colour >a", &mutar,
       "/w /fnolist colour color a", "", "Error when opening the list of file names.\n", 3,
       "cat a; echo", "colour\n"},
  });
}

TEST(FilesCli, OutputsOneAfterTheOther) {
  // In the first row "ab" becomes "X" and y adds its "b", giving "Xb"; in the second "a" and "b"
  // meet only in the output, so nothing matches and the code is 1. The split row can build its
  // expected file by running sed over the joined files because no match spans a join there. In the
  // /p50 row the output "1" and the code 0 are those of grep.
  runfilecases({
      {"each file its own run, outputs concatenated", "printf 'ab' >x && printf 'b' >y", &mutar,
       "ab X x y", "Xb", "", 0, "", ""},
      {"no match crosses from one file to the next", "printf 'a' >x && printf 'b' >y", &mutar,
       "ab X x y", "ab", "", 1, "", ""},
      {"a file long enough to split keeps its place among the others",
       "printf 'a colour' >x && { yes colour 2>/dev/null | head -c 6000000 >big; } && "
       "printf ' colour' >y && cat x big y | sed 's/colour/color/g' >want",
       &mutar, "/ogot colour color x big y", "", "", 0, "cmp got want && echo same", "same\n"},
      {"a progress line over all the files, blanked at the end",
       "printf colour >x && printf 'colour colour' >y", &mutar,
       "/p50 colour color x y 2>&1 | "
       "grep -c 'Number Matches / % Completed:  0 / 0%'",
       "1\n", "", 0, "", ""},
      {"an empty new pattern strips", "printf 'a-b-' >x", &mutar, "- '' x", "ab", "", 0, "", ""},
      {"to /o", "printf colour >x && printf colour >y", &mutar, "/oout colour color x y", "", "", 0,
       "cat out; echo", "colorcolor\n"},
      {"a file that is the output is refused", "printf colour >x", &mutar, "/ox /a colour color x",
       "", "x: is the output of this run: left as it is.\n", 3, "cat x; echo", "colour\n"},
      {"/i beside file names", "printf colour >x", &mutar, "/ix colour color x", "",
       "Input file (/i) and file names cannot be used together.\n", 6, "", ""},
      {"/o beside /w", "printf colour >x", &mutar, "/w /oout colour color x", "",
       "Output file (/o) cannot be used with /w or /d.\n", 6, lsall, "x \n"},
      {"/w without a file", "", &mutar, "/w colour color", "",
       "No file named: /w and /d need file names.\n", 6, "", ""},
      {"/O: every positional argument is a file", "printf colour >old && printf colour >x", &mutar,
       "/Oold x", "", "", 0, "", ""},
      {"mutarm: files after NewPatFile",
       "printf 'colour\\n' >old && printf 'color\\n' >new && printf 'a colour' >x", &mutarm,
       "/w old new x", "", "", 0, "cat x; echo", "a color\n"},
      {"mutarm: NewPatFile /dev/null strips", "printf 'colour\\n' >old && printf 'colour b' >y",
       &mutarm, "old /dev/null y", " b", "", 0, "", ""},
  });
}

// A bash script run in a fresh folder with the program as $P; its output
// and exit code.
runresult script(const program& p, const std::string& body) {
  // The script sees this folder as $1 and the program as $2, with "bash" filling $0. Both
  // variables are exported, so they hold for every command of the body unless one sets its own
  // value, as the DOS test does. Nothing is checked here: the caller gets both streams and
  // compares them itself.
  tempdir dir;
  return runprog("/bin/bash",
                 {"-c", "cd \"$1\" || exit 99\nexport MUTAR_COMPAT= MUTAR_STDIO=binary\n" + body,
                  "bash", dir.path, p.path});
}

// Three folders get the same files, one per tool. The samples cover CRLF ends, a last line without
// a newline, NUL and high bytes, a word broken by a newline, which must not match, and adjacent
// matches.
TEST(FilesCli, SameBytesAsSedAndPerl) {
  if (findtool("sed").empty() || findtool("perl").empty()) GTEST_SKIP() << "sed or perl missing";
  // Where the tools' rules agree (a literal pattern, every match), the
  // files come out byte for byte the same, backups included.
  runresult r = script(
      mutar,
      "P=$2; mkdir s p m\n"
      "for d in s p m; do\n"
      "  printf 'colour\\r\\ncolour colour\\r\\n' >$d/crlf\n"
      "  printf 'no line end colour' >$d/noend\n"
      "  printf 'a\\0colour\\0\\377\\376colour\\n' >$d/binary\n"
      "  printf 'colo\\nur colourcolour\\n\\n' >$d/split\n"
      "  printf '' >$d/empty\n"
      // Long enough for the engine to split it over the processors.
      "  yes 'a colour, colour' 2>/dev/null | head -c 6000000 >$d/large\n"
      "done\n"
      "sed -i.bak 's/colour/color/g' s/*\n"
      "(cd p && perl -pi -e 's/colour/color/g' crlf noend binary split empty large)\n"
      "\"$P\" /w.bak colour color m/crlf m/noend m/binary m/split m/empty m/large\n"
      "echo $?\n"
      "for f in crlf noend binary split empty large; do\n"
      "  cmp s/$f m/$f && cmp p/$f m/$f && echo same\n"
      "done\n"
      "for f in crlf noend binary split large; do cmp s/$f.bak m/$f.bak && echo kept; done\n");
  // The 0 is the program's exit code, followed by six files compared with both tools. Only five
  // backups are compared: the empty file has no match, and a file that does not change gets no
  // backup.
  EXPECT_EQ(r.out, "0\nsame\nsame\nsame\nsame\nsame\nsame\nkept\nkept\nkept\nkept\nkept\n")
      << r.err;
}

// The two files take 80 of the 128 KiB, leaving at most 48. Replacing a with aa needs 80 KiB and
// fails; replacing b with c needs 40 and fits, but only if the failed run gave its room back. The
// reference copy a.old lies outside the small file system. PIPESTATUS[0] is the program's code,
// where $? would be that of tail. The trap unmounts m, so that the folder can be removed
// afterwards.
TEST(FilesCli, FullFileSystem) {
  // A tmpfs of 128 KiB holding two files of 40 KiB: one whose new content
  // does not fit beside it, one whose does. One processor, so that the two
  // do not compete for the room.
  runresult r = script(mutar,
                       "mkdir m && mount -t tmpfs -o size=128k tmpfs m 2>/dev/null || "
                       "{ echo skip; exit 0; }\n"
                       "trap 'umount m' EXIT\n"
                       "head -c 40960 /dev/zero | tr '\\0' a >m/a; head -c 40960 /dev/zero | "
                       "tr '\\0' b >m/b\n"
                       "cp m/a a.old\n"
                       "taskset -c 0 \"$2\" /w a aa m/a 2>&1 | tail -n1; echo ${PIPESTATUS[0]}\n"
                       "cmp m/a a.old && echo kept\n"
                       "taskset -c 0 \"$2\" /w b c m/b; echo $?; head -c 3 m/b; echo; ls -A m\n");
  // The script prints this one word and stops when the mount is refused, which happens before the
  // trap is set.
  if (r.out == "skip\n") GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(r.out,
            "m/a: the new content could not be written: left as it is.\n3\nkept\n0\nccc\na\nb\n")
      << r.err;
}

// The background loop is given a moment to start, then keeps appending while the program reads
// 30,000,000 bytes. It is killed and waited for before the file is looked at.
TEST(FilesCli, FileChangedDuringTheRun) {
  // Appended to all along while it is read: the size the run ends with is
  // not the one it started from.
  runresult r = script(mutar,
                       "yes colour | head -c 30000000 >f\n"
                       "( while :; do printf x >>f; done ) & w=$!\n"
                       "sleep 0.05\n"
                       "\"$2\" /w colour color f; echo $?\n"
                       "kill $w; wait $w 2>/dev/null\n"
                       "head -c 6 f; echo; ls -A\n");
  // Code 3, the old first word and a folder holding only f: the replacement was dropped and its
  // temporary file removed.
  EXPECT_EQ(r.out, "3\ncolour\nf\n") << r.err;
  // Searched for rather than compared whole, because standard error is not stripped of a banner
  // here.
  EXPECT_NE(r.err.find("f: changed while it was read: left as it is.\n"), std::string::npos)
      << r.err;
}

// A run over 100 files of 1 MB whose names come through a FIFO that stays
// open, ended by a signal once the first file is replaced: every file is
// then its old content or its new one, never a part, and no temporary
// file is left (after kill -9, at most one per thread).
std::string interrupted(int sig) {
  // Without set -m, bash starts background commands with SIGINT ignored; env --default-signal also
  // undoes dispositions inherited from the test's parent. env replaces itself with the program, so
  // $pid is the program. Descriptor 3 keeps the FIFO open, so the list does not end and the run
  // cannot finish before the signal. The loop waits up to 500 times 0.01 s for t/f1 to be
  // replaced. Afterwards n counts the temporary names, and any other name that is not one of the
  // files makes "nothing else" go missing.
  runresult r =
      script(mutar,
             "set -m\n"
             "yes 'colour colour' | head -c 1000000 >old; sed 's/colour/color/g' old >new\n"
             "mkdir t; for i in $(seq 100); do cp old t/f$i; done\n"
             "mkfifo list\n"
             "env --default-signal \"$2\" /q /w /flist colour color & pid=$!\n"
             "exec 3>list\n"
             "for i in $(seq 100); do echo t/f$i >&3; done\n"
             "for i in $(seq 500); do cmp -s t/f1 new && break; sleep 0.01; done\n"
             "kill -" +
                 std::to_string(sig) +
                 " $pid; wait $pid; echo $?\n"
                 "exec 3>&-\n"
                 "for f in t/f*; do cmp -s $f old || cmp -s $f new || echo \"part: $f\"; done\n"
                 "cmp -s t/f1 new && echo replaced\n"
                 "n=$(ls -A t | grep -c '^\\.f[0-9]*\\.mutar-......$')\n"
                 "[ $n -le $(nproc) ] && echo \"at most one per thread\"\n"
                 "[ $(ls -A t | grep -vc '^f[0-9]*$') -eq $n ] && echo \"nothing else\"\n"
                 "echo $n\n");
  // Standard error is dropped; a file that is neither old nor new shows as a "part:" line, which
  // breaks the comparison in the caller.
  return r.out;
}

TEST(FilesCli, SignalsMidRun) {
  // These can be caught, so the program has to remove its temporary files, and the last line must
  // be 0. wait reports a death by signal as 128 plus its number, for example 130 for SIGINT.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    EXPECT_EQ(interrupted(sig),
              std::to_string(128 + sig) + "\nreplaced\nat most one per thread\nnothing else\n0\n");
  }
  // SIGKILL cannot be caught, so temporary files may stay behind and their number varies from run
  // to run.
  std::string killed = interrupted(SIGKILL);
  // Cuts off the varying count: 13 is the length of "nothing else\n". If that line is missing,
  // npos + 13 wraps round to 12, and twelve characters cannot equal the expected text, so the
  // check still fails.
  EXPECT_EQ(killed.substr(0, killed.rfind("nothing else\n") + 13),
            "137\nreplaced\nat most one per thread\nnothing else\n");
}

TEST(FilesCli, DosRulesIgnoreFileArguments) {
  // The design's rules: standard input is read, the file is never looked
  // at, and the letters of the runs over files are unknown.
  runresult r =
      script(mutar,
             "printf colour >f\n"
             "printf colour | MUTAR_COMPAT=dos \"$2\" colour color f 2>/dev/null; echo \" $?\"\n"
             "MUTAR_COMPAT=dos \"$2\" /w colour color f 2>&1 | tail -n 1; cat f; echo\n");
  // printf gives no newline, so the code follows "color" on the same line. In the second run tail
  // keeps only the last line, the error, and f still has its old text.
  EXPECT_EQ(r.out, "color 0\nUnknown argument: /w\ncolour\n") << r.err;
}

// Each file holds 9 bytes, "a colour" and a newline, and ends with 8, so 10 times 1000 files give
// 90000 and 80000 bytes and 10000 lines. tail drops the line per file that /m prints, and timeout
// turns a hang into a failure. grep for color does not match colour, so 10000 counts rewritten
// files only; the final 0 counts leftover temporary names.
TEST(FilesCli, TenThousandFiles) {
  runresult r = script(mutar,
                       "for d in $(seq 10); do mkdir -p t/$d; (cd t/$d && "
                       "for i in $(seq 1000); do printf 'a colour\\n' >$i; done); done\n"
                       "timeout 120 \"$2\" /w /r /m colour color t 2>&1 | tail -n 3\n"
                       "grep -rl color t | wc -l; ls -RA t | grep -c mutar-\n");
  EXPECT_EQ(r.out,
            "Bytes Read: 90000         Bytes Written: 80000\n"
            "Lines Read: 10000         Lines Written: 10000\n"
            "Total Number Replacements Performed: 10000\n10000\n0\n")
      << r.err;
}

}  // namespace
