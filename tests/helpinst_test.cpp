/*
 * Runs the installer as a child process on small files in a temporary folder and compares what it
 * leaves with bytes worked out here. A program is known by a 12-byte marker; the six bytes after
 * it are the install record, a four-byte block offset and a two-byte flag, both little-endian. A
 * successful install appends the block at the old end of the file and makes the record point
 * there. A refusal must give a nonzero exit code and a telling message, and leave the program as
 * it was. The last test inspects the built programs instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "help/hxformat.h"
#include "help/hxreader.h"
#include "tests/testutil.h"

namespace {

const unsigned char markerbytes[] = {HXMARKERBYTES};
// The length is given because a string built from the pointer alone would stop at a zero byte.
const std::string marker(reinterpret_cast<const char*>(markerbytes), hxmarkersize);

std::string le(uint32_t v, int width) {
  std::string s;
  hxputle(s, v, width);
  return s;
}

// Reads back what le writes. Nothing is checked here, so at + width must lie within s.
uint32_t getle(const std::string& s, size_t at, int width) {
  return hxgetle(reinterpret_cast<const unsigned char*>(s.data()) + at, width);
}

// A stand-in executable: bytes around an install record as built, with
// values that must be overwritten.
std::string fakeexe() {
  // The lengths are explicit because the pieces hold zero bytes: 11 is \x7F, the 8 characters of
  // "ELF code", a NUL and \xFF. \x7F has a literal of its own, since the E after it would be taken
  // as another hex digit.
  return std::string(
             "\x7F"
             "ELF code\0\xFF",
             11) +
         marker + std::string("\xAA\xBB\xCC\xDD\x00\x00", 6) +
         std::string("data after the record\0", 22);
}

struct text {
  const char* arg;  // ID=name
  std::string bytes;
};

// Writes the texts into dir and runs the installer on exe with them.
runresult install(const tempdir& dir, const std::string& exe, const std::vector<text>& texts) {
  std::vector<std::string> args{exe};
  for (const text& t : texts) {
    // "0=a.txt" gives the name a.txt, under which the bytes are written, and the argument
    // "0=<folder>/a.txt". The id passes through unchecked, so a test can hand the installer a bad
    // one.
    std::string arg = t.arg;
    std::string name = arg.substr(arg.find('=') + 1);
    writefile(dir.file(name), t.bytes);
    args.push_back(arg.substr(0, arg.find('=') + 1) + dir.file(name));
  }
  return runprog(HELPINST_BIN, args);
}

TEST(Helpinst, AppendsBlockAndPatchesRecord) {
  tempdir dir;
  std::string exe = dir.file("prog");
  std::string before = fakeexe();
  writefile(exe, before);
  runresult r = install(dir, exe, {{"0=a.txt", "A\n"}, {"99=b.txt", "BC\n"}});
  ASSERT_EQ(r.code, 0) << r.err;

  // Written out rather than built with hxinstalledblock, so an error in that function could not
  // hide here. Offsets count from the end of the table, and lengths include the NULs: "BC\n" with
  // two of them has length 5.
  const char block[] =
      "HXindex\x01\x01\xF7\xF7\0"  // tag
      "\x02\0"                     // count
      "\0\0\0\0"
      "\x03\0\0\0"
      "\0\0"  // id 0 at 0: "A\n" and its NUL
      "\x03\0\0\0"
      "\x05\0\0\0"
      "\x63\0"  // id 99 at 3: "BC\n" and two NULs
      "A\n\0"
      "BC\n\0\0";
  std::string want = before;
  // The record must hold the size before the install, which is where the block starts, and a flag
  // of 1. The 12 skips the marker.
  want.replace(before.find(marker) + 12, 6, le(uint32_t(before.size()), 4) + le(1, 2));
  want += std::string(block, sizeof block - 1);
  EXPECT_EQ(readfile(exe), want);

  const char* got =
      HXreadself(99, exe.c_str(), nullptr, 16000, uint32_t(before.size()), 1, nullptr, 0);
  // A null buffer makes the reader allocate, so the text is freed below. A failure has to end the
  // test here: the pointer is then a message, which is not the caller's to free.
  ASSERT_EQ(HXstatus(), 7);
  EXPECT_STREQ(got, "BC\n");
  free(const_cast<char*>(got));
}

// Installing again replaces the block: the file is what one install of the
// new texts into the freshly built program gives.
TEST(Helpinst, ReinstallReplacesBlock) {
  tempdir dir;
  std::string once = dir.file("once"), twice = dir.file("twice");
  writefile(once, fakeexe());
  writefile(twice, fakeexe());
  // The old texts are longer than the new ones, so bytes left over from the first block would show
  // in the comparison.
  const std::vector<text> oldtexts{{"0=old0.txt", "a much longer old usage text\n"},
                                   {"1=old1.txt", "old\n"}};
  const std::vector<text> newtexts{{"0=new0.txt", "new usage\n"}, {"99=new99.txt", "list\n"}};
  ASSERT_EQ(install(dir, once, newtexts).code, 0);
  ASSERT_EQ(install(dir, twice, oldtexts).code, 0);
  ASSERT_EQ(install(dir, twice, newtexts).code, 0);
  EXPECT_EQ(readfile(twice), readfile(once));
  ASSERT_EQ(install(dir, twice, newtexts).code, 0);
  EXPECT_EQ(readfile(twice), readfile(once));
}

// -o writes the block alone, as the build makes it before linking.
TEST(Helpinst, WritesBlockFile) {
  tempdir dir;
  writefile(dir.file("a.txt"), "A\n");
  writefile(dir.file("b.txt"), "BC\n");
  std::string block = dir.file("prog.hxblock");
  runresult r =
      runprog(HELPINST_BIN, {"-o", block, "0=" + dir.file("a.txt"), "99=" + dir.file("b.txt")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readfile(block), hxinstalledblock({{0, "A\n"}, {99, "BC\n"}}));

  // The texts are checked as for an install, and a refusal writes nothing.
  writefile(dir.file("bad.txt"), "no line end");
  std::string refused = dir.file("refused.hxblock");
  r = runprog(HELPINST_BIN, {"-o", refused, "0=" + dir.file("bad.txt")});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("line feed"), std::string::npos) << r.err;
  EXPECT_FALSE(fileexists(refused));
  r = runprog(HELPINST_BIN, {"-o", refused});
  EXPECT_NE(r.code, 0);
  EXPECT_FALSE(fileexists(refused));
}

// --block appends a block file to a program that carries the same bytes
// inside (its inner copy), and refuses one that does not.
TEST(Helpinst, AppendsBlockFileThatTheProgramCarries) {
  tempdir dir;
  const std::string block = hxinstalledblock({{0, "usage\n"}, {1, "credits\n"}});
  std::string blockfile = dir.file("prog.hxblock");
  writefile(blockfile, block);
  // Bytes follow the inner copy, so it does not end the file. The offset expected below is the
  // size with the inner copy counted in: the record points to the appended block, not to the inner
  // one.
  const std::string before = fakeexe() + block + std::string("more data\0", 10);

  std::string exe = dir.file("prog");
  writefile(exe, before);
  runresult r = runprog(HELPINST_BIN, {exe, "--block", blockfile});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string want = before;
  want.replace(before.find(marker) + 12, 6, le(uint32_t(before.size()), 4) + le(1, 2));
  EXPECT_EQ(readfile(exe), want + block);
  // Once more: the block is replaced, not stacked.
  r = runprog(HELPINST_BIN, {exe, "--block", blockfile});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readfile(exe), want + block);

  struct refusal {
    const char* name;
    std::string exe, block;
    const char* message;
  };
  std::string other = block;
  // The block ends in a line feed and two NULs, so this changes the last line feed alone. Tag and
  // table still match, and only a comparison of the texts as well tells the two apart.
  other[other.size() - 3] = 'X';
  const refusal cases[] = {
      {"no inner copy", fakeexe(), block, "does not carry this block inside"},
      {"inner copy differs", fakeexe() + other, block, "does not carry this block inside"},
      {"inner copy cut short", fakeexe() + block.substr(0, block.size() - 1), block,
       "does not carry this block inside"},
      {"block file without tag", before, "not a block at all", "not a help block"},
      {"empty block file", before, "", "not a help block"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    writefile(exe, c.exe);
    writefile(blockfile, c.block);
    r = runprog(HELPINST_BIN, {exe, "--block", blockfile});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(readfile(exe), c.exe) << "a refused install changed the file";
  }
  writefile(exe, before);
  r = runprog(HELPINST_BIN, {exe, "--block", dir.file("missing")});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  r = runprog(HELPINST_BIN, {exe, "--block", blockfile, "extra"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(readfile(exe), before);
}

struct checkcase {
  const char* name;
  std::string exe;
  std::vector<text> texts;
  const char* refusal;  // part of the message; null: accepted
};

TEST(Helpinst, ChecksExecutableAndTexts) {
  std::string installed = fakeexe();
  // This record claims an install: the flag is 1 and the offset is rec + 8, two bytes past the
  // record's end. With rec at 23 that is byte 31, inside the trailing data.
  size_t rec = installed.find(marker) + 12;
  installed.replace(rec, 6, le(uint32_t(rec + 8), 4) + le(1, 2));  // at data, not a block
  const text ok{"0=ok.txt", "fine\n"};
  // A tab counts as one character, so a tab and 78 x make 79. A single text is also the last one
  // and takes two NULs: 15998 line feeds give 16000 bytes, 15999 give 16001. With another text
  // behind it the first takes one NUL, so 15999 fit and 16000 do not. Being made of line feeds,
  // these texts cannot be refused for their line width. The id 32768 is one more than a signed
  // 16-bit number holds.
  const checkcase cases[] = {
      {"marker missing",
       "\x7F"
       "ELF no record here",
       {ok},
       "marker not found"},
      {"marker twice", fakeexe() + marker + "xxxxxx", {ok}, "more than once"},
      {"marker cut short at end of file", "code" + marker.substr(0, 8), {ok}, "marker not found"},
      {"installed, but no block where the record points", installed, {ok}, "no help block starts"},
      {"line of 79 characters",
       fakeexe(),
       {{"0=a.txt", "\t" + std::string(78, 'x') + "\n"}},
       nullptr},
      {"line of 80 characters",
       fakeexe(),
       {{"0=a.txt", "x\n" + std::string(80, 'x') + "\nx\n"}},
       "a.txt:2: line of 80 characters"},
      {"CR before LF", fakeexe(), {{"0=a.txt", "dos\r\n"}}, "carriage return"},
      {"NUL inside text", fakeexe(), {{"0=a.txt", std::string("a\0b\n", 4)}}, "NUL"},
      {"no final line feed", fakeexe(), {{"0=a.txt", "end"}}, "line feed"},
      {"empty text", fakeexe(), {{"0=a.txt", ""}}, "line feed"},
      // The last text carries two NULs, the others one; 16000 bytes fit.
      {"last text 16000 with NULs",
       fakeexe(),
       {{"0=a.txt", std::string(15997, '\n') + "\n"}},
       nullptr},
      {"last text 16001 with NULs",
       fakeexe(),
       {{"0=a.txt", std::string(15998, '\n') + "\n"}},
       "16001 bytes"},
      {"other text 16000 with NUL",
       fakeexe(),
       {{"0=a.txt", std::string(15999, '\n')}, {"1=b.txt", "b\n"}},
       nullptr},
      {"other text 16001 with NUL",
       fakeexe(),
       {{"0=a.txt", std::string(16000, '\n')}, {"1=b.txt", "b\n"}},
       "16001 bytes"},
      {"same id twice", fakeexe(), {{"5=a.txt", "a\n"}, {"5=b.txt", "b\n"}}, "given twice"},
      {"id not a number", fakeexe(), {{"x=a.txt", "a\n"}}, "not a 16-bit number"},
      {"id out of range", fakeexe(), {{"32768=a.txt", "a\n"}}, "not a 16-bit number"},
  };
  for (const checkcase& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    std::string exe = dir.file("prog");
    writefile(exe, c.exe);
    runresult r = install(dir, exe, c.texts);
    if (!c.refusal) {
      EXPECT_EQ(r.code, 0) << r.err;
      continue;
    }
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    EXPECT_EQ(readfile(exe), c.exe) << "a refused install changed the file";
  }
}

// What the build made: the help block is in place and holds every section.
TEST(Helpinst, BuiltProgramsCarryEverySection) {
  for (const char* prog : {MUTAR_BIN, MUTARM_BIN}) {
    SCOPED_TRACE(prog);
    ASSERT_TRUE(fileexists(prog));
    std::string file = readfile(prog);
    size_t rec = file.find(marker);
    ASSERT_NE(rec, std::string::npos);
    EXPECT_EQ(file.find(marker, rec + 1), std::string::npos) << "marker occurs twice";
    uint32_t offset = getle(file, rec + 12, 4);
    uint16_t installed = uint16_t(getle(file, rec + 16, 2));
    ASSERT_EQ(installed, 1);
    // Tag and count must lie in the file before the count is read below.
    ASSERT_LE(offset + 14, file.size());
    // The block starts at the ELF extent, and the program carries the same
    // bytes inside, once, as its inner copy.
    EXPECT_EQ(HXelfextent(prog), int64_t(offset));
    std::string block = file.substr(offset);
    // The appended block matches itself, so the search ends at offset at the latest. A hit before
    // it is the inner copy, and the next hit after that must be the appended block.
    size_t inner = file.find(block);
    EXPECT_LT(inner, size_t(offset)) << "no inner copy";
    EXPECT_EQ(file.find(block, inner + 1), size_t(offset)) << "more than one inner copy";

    std::vector<int> ids;
    int16_t count = int16_t(getle(file, offset + 12, 2));
    // Entry i starts 14 + 10 * i bytes into the block and has its id at byte 8. It ends at 24 + 10
    // * i, and testing that keeps a wrong count from leading past the end of the file.
    for (int i = 0; i < count && offset + 24 + 10 * size_t(i) <= file.size(); i++)
      ids.push_back(int16_t(getle(file, offset + 14 + 10 * size_t(i) + 8, 2)));
    // Sorted, so the order of the table does not matter, but a missing or repeated id does.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 99}));
    for (int id : ids) {
      SCOPED_TRACE(id);
      const char* text =
          HXreadself(int16_t(id), prog, nullptr, 16000, offset, installed, nullptr, 0);
      ASSERT_EQ(HXstatus(), 7) << text;
      std::string s = text;
      free(const_cast<char*>(text));
      EXPECT_FALSE(s.empty());
      EXPECT_EQ(s.back(), '\n');
    }
  }
}

}  // namespace
