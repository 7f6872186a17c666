#include "reference/streamrun.h"
#include "mutarm/pattables.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compat.h"
#include "platform/platform.h"
#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

const char* const strip = "<strip>";  // a match of this line is stripped
const char* const nofile = "<none>";  // no NewPatFile

struct tablecase {
  const char* name;
  std::string oldfile;
  std::string newfile;  // nofile: none
  uint16_t bufpats;
  uint32_t strsize;
  bool literal;
  bool cycling;
  std::vector<std::string> olds;
  std::vector<std::string> news;  // the replacement of each old line, or strip
};

// Loads the two files through the streams the program uses: "rt" under
// the DOS rules, "rb" otherwise.
patstatus load(const tempdir& dir, const std::string& oldfile, const std::string& newfile,
               const runopts& o, pattables& t) {
  const char* mode = dosON ? "rt" : "rb";
  writefile(dir.file("old"), oldfile);
  stream* oldfs = sopen(dir.file("old").c_str(), mode);
  stream* newfs = nullptr;
  if (newfile != nofile) {
    writefile(dir.file("new"), newfile);
    newfs = sopen(dir.file("new").c_str(), mode);
  }
  patstatus s = loadpats(oldfs, newfs, o, t);
  sclose(oldfs);
  if (newfs) sclose(newfs);
  return s;
}

// The replacement of every old line, or strip.
std::vector<std::string> replacements(pattables& t) {
  std::vector<std::string> news;
  for (size_t i = 0; i < t.oldpats.size(); i++) {
    std::optional<std::string_view> np;
    EXPECT_EQ(newpat(t, i, np).fault, patok);
    news.push_back(np ? std::string(*np) : strip);
  }
  return news;
}

std::vector<std::string> strings(const patlist& l) {
  std::vector<std::string> s;
  for (size_t i = 0; i < l.size(); i++) s.emplace_back(l[i]);
  return s;
}

std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s.append("p").append(std::to_string(i)).append("\n");
  return s;
}

std::vector<std::string> names(int n, const char* prefix) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back(std::string(prefix).append(std::to_string(i)));
  return v;
}

// Every case also runs with /b1, which makes any file of two or more lines
// cycling: the patterns and their pairing must not change with the mode.
void runtables(const std::vector<tablecase>& cases) {
  for (const tablecase& c : cases) {
    for (uint16_t bufpats : {c.bufpats, uint16_t(1)}) {
      SCOPED_TRACE(std::string(c.name) + ", /b" + std::to_string(bufpats));
      tempdir dir;
      runopts o;
      o.bufpats = bufpats;
      o.strsize = c.strsize;
      o.literalsON = c.literal;
      pattables t;
      ASSERT_EQ(load(dir, c.oldfile, c.newfile, o, t).fault, patok);
      EXPECT_EQ(t.cycling, bufpats == c.bufpats ? c.cycling : c.olds.size() > 1);
      EXPECT_EQ(strings(t.oldpats), c.olds);
      EXPECT_EQ(replacements(t), c.news);
      if (!dosON) {
        EXPECT_FALSE(t.oldtailunused || t.newtailunused);
        EXPECT_EQ(t.oldcutline + t.newcutline, 0u);
      }
    }
  }
}

TEST(Pattables, LinesModesAndPairing) {
  const std::string nul("a\0b", 3);
  const tablecase cases[] = {
      {"10 lines: buffered", lines(10), nofile, 10, 1000, false, false, names(10, "p"),
       std::vector<std::string>(10, strip)},
      {"11 lines: cycling", lines(11), nofile, 10, 1000, false, true, names(11, "p"),
       std::vector<std::string>(11, strip)},
      {"11 lines with /b11: buffered", lines(11), lines(11), 11, 1000, false, false,
       names(11, "p"), names(11, "p")},
      {"last line without newline is unused", "abc", "X", 10, 1000, false, false, {}, {}},
      {"empty file", "", nofile, 10, 1000, false, false, {}, {}},
      {"CR LF ends lines like LF", "ab\r\ncd\r\n", "1\r\n2\n", 10, 1000, false, false,
       {"ab", "cd"}, {"1", "2"}},
      {"CR inside a line is dropped too", "a\rb\n", "\r\n", 10, 1000, false, false, {"ab"}, {""}},
      {"0x1A ends the file", "ab\ncd\x1a" "ef\n", "1\n\x1a" "2\n", 10, 1000, false, false,
       {"ab"}, {"1"}},
      {"escapes", "\\n\\x41\\O\n", "\\t\n", 10, 1000, false, false,
       {std::string("\nA\0", 3)}, {"\t"}},
      {"/L takes lines literally", "\\n\\x41\n", "\\t\n", 10, 1000, true, false, {"\\n\\x41"},
       {"\\t"}},
      {"trailing backslash gives a NUL", "a\\\n", nofile, 10, 1000, false, false,
       {std::string("a\0", 2)}, {strip}},
      {"NUL is part of the line", nul + "\n", nul + "\n", 10, 1000, false, false, {nul}, {nul}},
      {"NUL is part of the line, /L", nul + "\n", nul + "\n", 10, 1000, true, false, {nul},
       {nul}},
      // A 12-byte line with /l10 arrives as a 9-byte piece and a 4-byte
      // piece; each loses its last byte, and later lines pair one further.
      {"/l10 pieces count as lines", "abcdefghijkl\nxy\n", "1\n2\n3\n", 10, 10, false, false,
       {"abcdefgh", "jkl", "xy"}, {"1", "2", "3"}},
      {"/l3 holds one-byte patterns", "a\nbc\n", nofile, 10, 3, false, false, {"a", "b", ""},
       {strip, strip, strip}},
      {"a piece that fills the read is a line", "abcd", nofile, 10, 5, false, false, {"abc"},
       {strip}},
      {"no NewPatFile strips all", "a\nb\n", nofile, 10, 1000, false, false, {"a", "b"},
       {strip, strip}},
      {"short NewPatFile strips the rest", "a\nb\nc\n", "1\n2\n", 10, 1000, false, false,
       {"a", "b", "c"}, {"1", "2", strip}},
      {"NewPatFile last line without newline", "a\nb\n", "1\n2", 10, 1000, false, false,
       {"a", "b"}, {"1", strip}},
      {"empty NewPatFile line", "a\nb\nc\n", "1\n\n3\n", 10, 1000, false, false,
       {"a", "b", "c"}, {"1", "", "3"}},
      {"empty OldPatFile line keeps its number", "a\n\nc\n", "1\n2\n3\n", 10, 1000, false,
       false, {"a", "", "c"}, {"1", "2", "3"}},
  };
  runtables(std::vector<tablecase>(std::begin(cases), std::end(cases)));
}

// Outside the DOS rules a line is read whole, however long: a CR right
// before its LF is dropped, every other byte is kept, and a last line
// needs no line end.
TEST(Pattables, WholeLinesOutsideTheDosRules) {
  compatrules linux(nullptr);
  // The first read of a file takes 1 MiB: the CR ends it, the LF begins
  // the next.
  const std::string wide((1 << 20) - 1, 'x');
  // clang-format off
  runtables({
      {"last lines without a line end", "a\nbc", "X\nY", 10, 1000, false, false, {"a", "bc"},
       {"X", "Y"}},
      {"CR LF ends lines like LF", "ab\r\ncd\r\n", "1\r\n2\n", 10, 1000, false, false,
       {"ab", "cd"}, {"1", "2"}},
      {"a lone CR is part of the line", "a\rb\n", "\r\n", 10, 1000, false, false, {"a\rb"}, {""}},
      {"CR CR LF keeps one CR", "a\r\r\n", nofile, 10, 1000, false, false, {"a\r"}, {strip}},
      {"a CR last, without a LF", "a\n\r", nofile, 10, 1000, false, false, {"a", "\r"},
       {strip, strip}},
      {"0x1A is part of the line", "ab\x1a" "cd\n", "1\x1a", 10, 1000, false, false,
       {"ab\x1a" "cd"}, {"1\x1a"}},
      {"/l10 cuts nothing", "abcdefghijkl\nxy\n", "1\n2\n", 10, 10, false, false,
       {"abcdefghijkl", "xy"}, {"1", "2"}},
      {"/l3 cuts nothing", "abc\n", "12345", 10, 3, false, false, {"abc"}, {"12345"}},
      {"an empty last line", "a\n\n", nofile, 10, 1000, false, false, {"a", ""}, {strip, strip}},
      {"escapes in a last line without a line end", "\\x41", "\\t", 10, 1000, false, false,
       {"A"}, {"\t"}},
      {"CR LF across two reads", wide + "\r\ny", "1\r\n2", 10, 1000, false, false, {wide, "y"},
       {"1", "2"}},
  });
  // clang-format on
  // An illegal escape in a last line without a line end is met.
  tempdir dir;
  runopts o;
  pattables t;
  patstatus s = load(dir, "a\nb\\e", nofile, o, t);
  EXPECT_EQ(s.fault, patbadescape);
  EXPECT_EQ(s.text, "b\\e");
}

TEST(Pattables, FirstByteMarksOnlyNonEmptyPatterns) {
  for (uint16_t bufpats : {10, 1}) {
    SCOPED_TRACE(bufpats);
    tempdir dir;
    runopts o;
    o.bufpats = bufpats;
    pattables t;
    ASSERT_EQ(load(dir, "ab\n\n\\xff\n\\O\nab\n", nofile, o, t).fault, patok);
    for (int b = 0; b < 256; b++) {
      bool begins = b == 'a' || b == 0xFF || b == 0;
      EXPECT_EQ(t.firstbyte[b], begins ? 0 : 1) << b;
    }
  }
}

struct escapecase {
  const char* name;
  std::string oldfile;
  std::string newfile;
  uint16_t bufpats;
  std::string text;  // the line that patbadescape names; empty: loading succeeds
};

// An illegal escape stops loading at every OldPatFile line, and at the
// NewPatFile lines that buffered mode reads; in cycling mode a NewPatFile
// line is translated only when a match uses it.
TEST(Pattables, IllegalEscapeAtLoading) {
  const escapecase cases[] = {
      {"old line, buffered", "a\nb\\e\n", "1\n", 10, "b\\e"},
      {"old line past bufpats, cycling", "a\nb\nc\\e\n", "1\n", 2, "c\\e"},
      {"first illegal old line wins", "a\\e\nb\\N\n", "1\n", 1, "a\\e"},
      {"old line before new line", "a\nb\\e\n", "1\\N\n", 10, "b\\e"},
      {"new line, buffered", "a\n", "1\n2\\e\n", 10, "2\\e"},
      {"new line, cycling", "a\nb\n", "1\n2\\e\n", 1, ""},
      {"new line past bufpats, buffered", "a\n", "1\n2\\e\n", 1, ""},
      {"last old line without newline is never read", "a\nb\\e", "1\n", 10, ""},
      // The line as read, NUL included, without its newline.
      {"NUL in the line", std::string("a\0\\e\n", 5), nofile, 10, std::string("a\0\\e", 4)},
  };
  for (const escapecase& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    runopts o;
    o.bufpats = c.bufpats;
    pattables t;
    patstatus s = load(dir, c.oldfile, c.newfile, o, t);
    if (!c.text.empty()) {
      EXPECT_EQ(s.fault, patbadescape);
      EXPECT_EQ(s.text, c.text);
    } else {
      EXPECT_EQ(s.fault, patok);
      EXPECT_FALSE(t.oldpats.empty());
    }
  }
}

TEST(Pattables, CyclingTranslatesNewLineOnFirstUse) {
  tempdir dir;
  runopts o;
  o.bufpats = 1;
  pattables t;
  ASSERT_EQ(load(dir, "a\nb\n", "\\x41\n2\\e\n", o, t).fault, patok);
  ASSERT_TRUE(t.cycling);
  std::optional<std::string_view> np;
  ASSERT_EQ(newpat(t, 0, np).fault, patok);
  ASSERT_TRUE(np);
  EXPECT_EQ(*np, "A");
  ASSERT_EQ(newpat(t, 0, np).fault, patok);
  EXPECT_EQ(*np, "A");  // translated once, not twice
  // A line that fails says so each time it is asked for.
  for (int twice = 0; twice < 2; twice++) {
    patstatus s = newpat(t, 1, np);
    EXPECT_EQ(s.fault, patbadescape);
    EXPECT_EQ(s.text, "2\\e");
    EXPECT_FALSE(np);
  }
}

TEST(Pattables, FailedReadNamesTheFile) {
  tempdir dir;
  writefile(dir.file("old"), "a\n");
  runopts o;
  pattables t;
  // A directory opens but cannot be read.
  stream* dirfs = sopen(dir.path.c_str(), "rt");
  EXPECT_EQ(loadpats(dirfs, nullptr, o, t).fault, patoldunread);
  stream* oldfs = sopen(dir.file("old").c_str(), "rt");
  EXPECT_EQ(loadpats(oldfs, dirfs, o, t).fault, patnewunread);
  sclose(oldfs);
  sclose(dirfs);
  EXPECT_EQ(strings(t.oldpats), std::vector<std::string>{"a"});
}

}  // namespace
