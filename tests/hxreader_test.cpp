/*
 * Feeds crafted files to the block reader and to the ELF extent computation, and checks the
 * status, the text and, for the tables of reads, the number of open descriptors. A case is written
 * to a file and read with HXreadself, which is given the block offset and flag directly. HXstatus
 * tells of the last read, so it has to be asked before the next one. A text returned for a null
 * buffer is freed only at status 7; otherwise the pointer is a message. Tests that change state a
 * process cannot easily undo run in a child process.
 */
#include "help/hxreader.h"

#include "help/hxformat.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

std::string le(uint32_t v, int width) {
  std::string s;
  hxputle(s, v, width);
  return s;
}

const std::string tag(reinterpret_cast<const char*>(hxtag), sizeof hxtag);

// A table entry of ten bytes. The offset counts from the end of the table, and the length includes
// the NULs after the text.
std::string entry(uint32_t offset, uint32_t length, int16_t id) {
  return le(offset, 4) + le(length, 4) + le(uint16_t(id), 2);
}

const auto goodblock = hxinstalledblock;

// What a program image in front of the block might hold.
const std::string image(
    "\x7F"
    "ELF image bytes\0\xFF\x01",
    20);

// Takes 0 to 6 only: the array has no entry for 7, the success status. Statuses 2 and 6 share a
// wording, so the text alone does not tell a small buffer from a failed allocation.
const char* failtext(int status) {
  static const char* const texts[] = {
      "",
      "HXreader: There is no help with that index number.\n",
      "HXreader: The provided buffer is too small.\n",
      "HXreader: Executable could not be opened.\n",
      "HXreader: The executable has been corrupted.\n",
      "HXreader: HXtext has not been installed.\n",
      "HXreader: The provided buffer is too small.\n",
  };
  return texts[status];
}

// The descriptor of the iteration itself may be counted too, but alike at each call, so the counts
// serve for comparison with each other and not as exact numbers.
size_t openfiles() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
  return n;
}

struct readcase {
  const char* name;
  std::string file;  // empty: no file at all
  uint32_t blockoffset;
  uint16_t installed;
  int16_t id;
  uint32_t size;
  int status;
  std::string want;  // the text on success
};

TEST(HXreader, CraftedBlocks) {
  // The block starts at byte 20 of the file. Its table ends 14 + 3 * 10 = 44 bytes in, and the
  // texts take 7, 6 and 7 bytes, the last with two NULs.
  const std::string good = image + goodblock({{0, "usage\n"}, {5, "five\n"}, {99, "list\n"}});
  const uint32_t at = uint32_t(image.size());
  // Table order differs from text order: the last entry's text is at 0.
  const std::string reordered = image + tag + le(2, 2) + entry(5, 6, 1) + entry(0, 5, 2) +
                                std::string("two\n\0one\n\0\0", 11);
  const std::string duplicate = image + tag + le(2, 2) + entry(0, 7, 7) + entry(7, 8, 7) +
                                std::string("first\n\0second\n\0\0", 15);
  const std::string badtag12 = std::string(tag, 0, 11) + 'X';
  const std::string badtag1 = 'h' + std::string(tag, 1);
  // This block and the next stand at offset 0 with no image before them. A length of 0 has no room
  // even for the NUL, and a length of 5 for "four\n" stops just before it.
  const std::string zerolength = tag + le(1, 2) + entry(0, 0, 4) + std::string("four\n\0\0", 7);
  const std::string nonul = tag + le(1, 2) + entry(0, 5, 4) + std::string("four\n\0\0", 7);
  // Only the layout is checked: a changed text byte is read as it stands,
  // a changed count moves where every text starts.
  std::string changedtext = good;
  changedtext[good.find("five")] = 'F';
  std::string countplusone = good;
  // With a count of 4 the texts are taken to start ten bytes later. The seven bytes for id 0 are
  // then an e, a line feed, a NUL and "list", which do not end in a NUL.
  countplusone[at + 12]++;

  // A size of 6 just holds "five\n" and its NUL. With the last text cut, id 0 can still be read,
  // whereas a table cut after one and a half entries (14 + 15 bytes) fails even for the entry that
  // is whole. A count of 0xFFFF is -1 and finds nothing. The flag must equal 1 in its full 16
  // bits, so 0x0101 counts as not installed.
  const readcase cases[] = {
      {"first section", good, at, 1, 0, 16000, 7, "usage\n"},
      {"middle section", good, at, 1, 5, 16000, 7, "five\n"},
      {"last text ends at end of file", good, at, 1, 99, 16000, 7, "list\n"},
      {"size equal to length", good, at, 1, 5, 6, 7, "five\n"},
      {"size one less than length", good, at, 1, 5, 5, 2, ""},
      {"size zero", good, at, 1, 0, 0, 2, ""},
      {"no such id", good, at, 1, 3, 16000, 1, ""},
      {"negative id absent", good, at, 1, -1, 16000, 1, ""},
      {"last entry, offset 0", reordered, at, 1, 2, 16000, 7, "two\n"},
      {"first entry, text after", reordered, at, 1, 1, 16000, 7, "one\n"},
      {"duplicate ids: first counts", duplicate, at, 1, 7, 16000, 7, "first\n"},
      {"count 0", image + tag + le(0, 2), at, 1, 0, 16000, 1, ""},
      {"count negative", image + tag + le(0xFFFF, 2) + entry(0, 7, 0) + std::string("usage\n\0", 7),
       at, 1, 0, 16000, 1, ""},
      {"twelfth tag byte not NUL", image + badtag12 + std::string(good, at + 12), at, 1, 0, 16000,
       4, ""},
      {"first tag byte wrong", image + badtag1 + std::string(good, at + 12), at, 1, 0, 16000, 4,
       ""},
      {"file ends inside tag", image + std::string(tag, 0, 7), at, 1, 0, 16000, 4, ""},
      {"file ends inside count", image + tag + '\x03', at, 1, 0, 16000, 4, ""},
      {"cut inside table, entry before cut", good.substr(0, at + 14 + 15), at, 1, 0, 16000, 4, ""},
      {"cut inside table, entry at cut", good.substr(0, at + 14 + 15), at, 1, 5, 16000, 4, ""},
      {"cut inside last text", good.substr(0, good.size() - 3), at, 1, 99, 16000, 4, ""},
      {"cut inside last text, earlier text whole", good.substr(0, good.size() - 3), at, 1, 0, 16000,
       7, "usage\n"},
      {"block offset misses the block", good, 0, 1, 0, 16000, 4, ""},
      {"block offset past end of file", good, at + 1000, 1, 0, 16000, 4, ""},
      {"installed flag 0 with block", good, at, 0, 0, 16000, 5, ""},
      {"installed flag 2 with block", good, at, 2, 0, 16000, 5, ""},
      {"installed flag 0x0101", good, at, 0x0101, 0, 16000, 5, ""},
      {"file missing", "", at, 1, 0, 16000, 3, ""},
      {"zero-length entry", zerolength, 0, 1, 4, 16000, 4, ""},
      {"text without its NUL", nonul, 0, 1, 4, 16000, 4, ""},
      {"changed text byte", changedtext, at, 1, 5, 16000, 7, "Five\n"},
      {"count one more than the entries", countplusone, at, 1, 0, 16000, 4, ""},
  };

  tempdir dir;
  const size_t before = openfiles();
  for (const readcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("exe");
    // The path is reused, so the file of the case before has to go, or "file missing" would find
    // it.
    std::filesystem::remove(path);
    if (!c.file.empty()) writefile(path, c.file);

    // The reader allocates: a failing read must release its buffer, which
    // the leak checker of the sanitizer build verifies.
    const char* text =
        HXreadself(c.id, path.c_str(), nullptr, c.size, c.blockoffset, c.installed, nullptr, 0);
    EXPECT_EQ(HXstatus(), c.status);
    if (c.status == hxread) {
      EXPECT_EQ(std::string(text), c.want);
      free(const_cast<char*>(text));
    } else {
      EXPECT_STREQ(text, failtext(c.status));
    }
    EXPECT_EQ(openfiles(), before);

    // The caller's buffer: the result is that buffer, and the bytes after
    // the section text are left alone.
    std::vector<char> buffer(c.size + 8, '\x55');
    text = HXreadself(c.id, path.c_str(), buffer.data(), c.size, c.blockoffset, c.installed,
                      nullptr, 0);
    EXPECT_EQ(HXstatus(), c.status);
    if (c.status == hxread) {
      EXPECT_EQ(text, buffer.data());
      EXPECT_EQ(std::string(text), c.want);
      size_t end = c.want.size() + 1;
      if (buffer[end] == '\0') end++;  // the last text's second NUL
      // The unused rest of the buffer and the eight bytes beyond the stated size must still hold
      // the pattern, so the reader may not even clear what it does not need.
      EXPECT_EQ(std::string(buffer.begin() + long(end), buffer.end()),
                std::string(buffer.size() - end, '\x55'));
    } else {
      EXPECT_STREQ(text, failtext(c.status));
    }
    EXPECT_EQ(openfiles(), before);
  }
}

// A section of a crafted ELF file: its type and where its bytes lie.
struct elfsection {
  uint32_t type;
  uint64_t offset, size;
};

// ELF section types. A NOBITS section, such as .bss, has a size but takes no bytes in the file.
const uint32_t PROGBITS = 1, NOBITS = 8;

// Appends v in width bytes. For 0x0102 in two bytes the shifts are 8 and 0 when big, giving 01 02,
// and 0 and 8 otherwise, giving 02 01.
void putelf(std::string& out, uint64_t v, int width, bool big) {
  for (int i = 0; i < width; i++) {
    int shift = 8 * (big ? width - 1 - i : i);
    out += char(v >> shift & 0xFF);
  }
}

// An ELF file of the given class and byte order: its header, filler up to
// shoff, the section header table there (the null section, then the given
// ones), and filler again up to length.
std::string elffile(bool wide, bool big, uint64_t shoff, const std::vector<elfsection>& sections,
                    size_t length, uint16_t shnum = 0xFFFF, uint16_t shentsize = 0) {
  const int w = wide ? 8 : 4;
  // The defaults are sentinels: a shentsize of 0 asks for the regular size of the class, and a
  // shnum of 0xFFFF for the given sections plus the null section. Other values make a header that
  // disagrees with its table.
  const uint16_t entsize = shentsize ? shentsize : wide ? 64 : 40;
  std::string f = "\177ELF";
  f += char(wide ? 2 : 1);
  f += char(big ? 2 : 1);
  f += std::string("\x01\0\0\0\0\0\0\0\0\0", 10);
  putelf(f, 2, 2, big);      // e_type: executable
  putelf(f, 62, 2, big);     // e_machine
  putelf(f, 1, 4, big);      // e_version
  putelf(f, 0, w, big);      // e_entry
  putelf(f, 0, w, big);      // e_phoff
  putelf(f, shoff, w, big);  // e_shoff
  putelf(f, 0, 4, big);      // e_flags
  putelf(f, wide ? 64 : 52, 2, big);
  putelf(f, 0, 2, big);  // e_phentsize
  putelf(f, 0, 2, big);  // e_phnum
  putelf(f, entsize, 2, big);
  putelf(f, shnum == 0xFFFF ? sections.size() + 1 : shnum, 2, big);
  putelf(f, 0, 2, big);  // e_shstrndx
  // With shoff 0 there is no table and sections goes unused. Otherwise shoff must not be less than
  // the header's size, or resize would cut the header.
  if (shoff > 0) {
    f.resize(shoff, 'x');
    std::vector<elfsection> all = {{0, 0, 0}};
    all.insert(all.end(), sections.begin(), sections.end());
    for (const elfsection& s : all) {
      std::string e;
      putelf(e, 0, 4, big);  // sh_name
      putelf(e, s.type, 4, big);
      putelf(e, 0, w, big);  // sh_flags
      putelf(e, 0, w, big);  // sh_addr
      putelf(e, s.offset, w, big);
      putelf(e, s.size, w, big);
      // Fills the fields not written above with zeros. Those written take 40 bytes in the 64-bit
      // class, so an entry of 60 bytes still holds them and one of 80 gets a longer tail.
      e.resize(entsize, '\0');
      f += e;
    }
  }
  if (f.size() < length) f.resize(length, 'y');
  return f;
}

struct extentcase {
  const char* name;
  std::string file;
  int64_t extent;
};

TEST(HXreader, ElfExtent) {
  // 64-bit: a header of 64 bytes, section headers of 64.
  const std::vector<elfsection> inside = {{PROGBITS, 64, 100}, {NOBITS, 164, 5000}};
  // The size field of a 64-bit section header begins at byte 32: two fields of 4 bytes and three
  // of 8 come before it.
  std::string extended = elffile(true, false, 400, {{PROGBITS, 64, 100}}, 0, 0);
  // The count is the size of section 0 when e_shnum is 0: two sections.
  extended.replace(400 + 32, 8, le(2, 4) + le(0, 4));
  // The extent is the furthest of the header's end, the table's end and the ends of sections that
  // take file bytes: 400 + 3 * 64 = 592 with the table last, 700 + 50 = 750 with a section behind
  // it. It follows from the headers and not from the file's size: a file cut to 450 bytes still
  // gives 592. A section end that would wrap past 64 bits gives INT64_MAX instead of a small
  // number. Short or malformed headers give -1.
  const extentcase cases[] = {
      {"section table last", elffile(true, false, 400, inside, 0), 400 + 3 * 64},
      {"bytes after the table", elffile(true, false, 400, inside, 900), 400 + 3 * 64},
      {"section past the table", elffile(true, false, 400, {{PROGBITS, 700, 50}}, 800), 750},
      {"NOBITS past the table does not count", elffile(true, false, 400, {{NOBITS, 700, 50}}, 800),
       400 + 2 * 64},
      {"32-bit", elffile(false, false, 300, {{PROGBITS, 52, 10}}, 0), 300 + 2 * 40},
      {"32-bit, section past the table", elffile(false, false, 300, {{PROGBITS, 500, 10}}, 600),
       510},
      {"64-bit big-endian", elffile(true, true, 400, {{PROGBITS, 600, 1}}, 601), 601},
      {"32-bit big-endian", elffile(false, true, 200, {{PROGBITS, 52, 1}}, 0), 200 + 2 * 40},
      {"no section table", elffile(true, false, 0, {}, 500), 64},
      {"no section table, 32-bit", elffile(false, false, 0, {}, 500), 52},
      {"table past the end of the file", elffile(true, false, 400, inside, 0).substr(0, 450),
       400 + 3 * 64},
      {"table far past the end",
       elffile(true, false, 0, {}, 100).replace(40, 8, le(1u << 30, 4) + le(0, 4)),
       (int64_t(1) << 30) + 64},
      {"larger entries than the struct",
       elffile(true, false, 400, {{PROGBITS, 64, 1}}, 0, 0xFFFF, 80), 400 + 2 * 80},
      {"more than 0xFF00 sections", extended, 400 + 2 * 64},
      {"section end beyond 64 bits", elffile(true, false, 400, {{PROGBITS, ~uint64_t(0), 2}}, 0),
       INT64_MAX},
      {"entries smaller than the struct", elffile(true, false, 400, inside, 0, 0xFFFF, 60), -1},
      {"not ELF", std::string("\177ELG") + std::string(100, '\0'), -1},
      {"class 3", std::string("\177ELF\x03\x01") + std::string(100, '\0'), -1},
      {"byte order 0", std::string("\177ELF\x02\x00", 6) + std::string(100, '\0'), -1},
      {"header cut short", elffile(true, false, 400, inside, 0).substr(0, 63), -1},
      {"empty file", "", -1},
  };
  tempdir dir;
  for (const extentcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("exe");
    writefile(path, c.file);
    EXPECT_EQ(HXelfextent(path.c_str()), c.extent);
  }
  EXPECT_EQ(HXelfextent(dir.file("missing").c_str()), -1);
}

struct selfcase {
  const char* name;
  std::string file;
  uint32_t blockoffset;
  uint16_t installed;
  std::string inner;  // empty: no inner copy
  int16_t id;
  int status;
  std::string want;
};

// Which copy is read: the block in the file where it was appended at the
// ELF extent, the inner copy where the file was rewritten since.
TEST(HXreader, InnerCopyOnlyWhereTheFileWasRewritten) {
  // 400 + 2 * 64 = 528 bytes, ending with the section table, so the size of this file is also its
  // extent.
  const std::string elf = elffile(true, false, 400, {{PROGBITS, 64, 100}}, 0);
  const uint32_t extent = uint32_t(elf.size());
  // The two blocks have the same ids but different texts, so the text shows which copy was read.
  const std::string fileblock = goodblock({{0, "file usage\n"}, {1, "file credits\n"}});
  const std::string inner = goodblock({{0, "inner usage\n"}, {1, "inner credits\n"}});
  std::string damaged = fileblock;
  damaged[11] = 'x';
  const std::string notelf = image + fileblock;
  // With a flag of 1 and an ELF file, the inner copy is read when the offset is not the extent or
  // when the file ends there. A single byte at the extent is enough for the file's block to be
  // used, so it fails with 4 although an inner copy is at hand. A whole block one byte off the
  // extent is passed over. A file that is not ELF has no extent to compare with, and its own block
  // is read. The inner copy can fail with 1 or 4 just as the file's block can.
  const selfcase cases[] = {
      {"block at the extent", elf + fileblock, extent, 1, inner, 1, 7, "file credits\n"},
      {"block at the extent, no inner copy", elf + fileblock, extent, 1, "", 0, 7, "file usage\n"},
      {"block at the extent, damaged tag", elf + damaged, extent, 1, inner, 0, 4, ""},
      {"block at the extent, cut inside", elf + fileblock.substr(0, 20), extent, 1, inner, 0, 4,
       ""},
      {"block at the extent, one byte of it left", elf + fileblock.substr(0, 1), extent, 1, inner,
       0, 4, ""},
      {"block at the extent lacks the section", elf + goodblock({{0, "file usage\n"}}), extent, 1,
       inner, 1, 1, ""},
      {"cut at the block offset", elf, extent, 1, inner, 1, 7, "inner credits\n"},
      {"cut at the block offset, no inner copy", elf, extent, 1, "", 1, 4, ""},
      {"cut at the block offset, not installed", elf, extent, 0, inner, 1, 5, ""},
      {"rewritten shorter: the offset is past the end",
       elf.substr(0, 400 + 64) + std::string(64, '\0'), extent + 100, 1, inner, 0, 7,
       "inner usage\n"},
      {"rewritten, junk after the extent", elf + "junk" + fileblock, extent + 4, 1, inner, 0, 7,
       "inner usage\n"},
      {"block one byte past the extent", elf + "j" + fileblock, extent + 1, 1, inner, 1, 7,
       "inner credits\n"},
      {"block one byte before the extent", elf.substr(0, extent - 1) + fileblock, extent - 1, 1,
       inner, 1, 7, "inner credits\n"},
      {"rewritten, flag 2", elf, extent, 2, inner, 0, 5, ""},
      {"rewritten, inner copy damaged", elf, extent, 1, damaged, 0, 4, ""},
      {"rewritten, inner copy lacks the section", elf, extent, 1, goodblock({{0, "u\n"}}), 1, 1,
       ""},
      {"rewritten, inner copy cut", elf, extent, 1, inner.substr(0, inner.size() - 1), 1, 4, ""},
      {"not ELF: the block is read", notelf, uint32_t(image.size()), 1, inner, 1, 7,
       "file credits\n"},
      {"not ELF, nothing past the offset", image, uint32_t(image.size()), 1, inner, 1, 4, ""},
      {"file missing", "", extent, 1, inner, 1, 3, ""},
  };
  tempdir dir;
  const size_t before = openfiles();
  for (const selfcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("exe");
    std::filesystem::remove(path);
    if (!c.file.empty()) writefile(path, c.file);
    const unsigned char* in =
        c.inner.empty() ? nullptr : reinterpret_cast<const unsigned char*>(c.inner.data());
    const char* text = HXreadself(c.id, path.c_str(), nullptr, 16000, c.blockoffset, c.installed,
                                  in, c.inner.size());
    EXPECT_EQ(HXstatus(), c.status);
    if (c.status == hxread) {
      EXPECT_EQ(std::string(text), c.want);
      // This runs for either copy: a text from the inner copy is allocated too and does not point
      // into inner.
      free(const_cast<char*>(text));
    } else {
      EXPECT_STREQ(text, failtext(c.status));
    }
    // A buffer one byte short of the text.
    if (c.status == hxread) {
      std::vector<char> buffer(c.want.size(), '\x55');
      text = HXreadself(c.id, path.c_str(), buffer.data(), uint32_t(buffer.size()), c.blockoffset,
                        c.installed, in, c.inner.size());
      EXPECT_EQ(HXstatus(), hxtoolong);
    }
    EXPECT_EQ(openfiles(), before);
  }
}

TEST(HXreader, ReadUsesOwnInstallRecord) {
  tempdir dir;
  std::string path = dir.file("exe");
  writefile(path, image + goodblock({{6, "info\n"}}));

  // The test program links no inner copy. (Compared as pointers: a
  // reference to an array that is not there cannot be formed.)
  const unsigned char* inner = hxinnerblock;
  const unsigned char* innerend = hxinnerend;
  EXPECT_TRUE(inner == nullptr);
  EXPECT_TRUE(innerend == nullptr);

  // The test program carries the reader's record as built: not installed.
  EXPECT_STREQ(HXread(6, path.c_str(), nullptr, 16000), failtext(5));
  EXPECT_EQ(HXstatus(), 5);

  // Patched in memory as the installer patches it in the file.
  unsigned char saved[6];
  memcpy(saved, hxinstall + 12, 6);
  memcpy(hxinstall + 12, (le(uint32_t(image.size()), 4) + le(1, 2)).data(), 6);
  const char* text = HXread(6, path.c_str(), nullptr, 16000);
  // The record is put back before the checks, since a failing ASSERT leaves the test at once and
  // later tests would then see a program marked as installed.
  memcpy(hxinstall + 12, saved, 6);
  ASSERT_EQ(HXstatus(), 7);
  EXPECT_STREQ(text, "info\n");
  free(const_cast<char*>(text));
}

// A fresh process: the status starts at 0 there, and the no-print switch
// cannot be cleared again once set.
TEST(HXreader, NoPrintErrorsReturnsEmptyText) {
  struct failcase {
    int16_t id;
    const char* path;
    uint32_t size, blockoffset;
    uint16_t installed;
    int status;
  };
  // The folder is removed before the child exits: exit runs no destructor.
  auto check = [] {
    tempdir dir;
    std::string path = dir.file("exe");
    writefile(path, image + goodblock({{0, "usage\n"}}));
    const uint32_t at = uint32_t(image.size());
    if (HXstatus() != 0) {
      fprintf(stderr, "status %d before any read\n", HXstatus());
      return 1;
    }
    HXsetNoPrintErrors();
    // One case for each status from 1 to 5, each with a single wrong value. The text must now be
    // empty, but the status still tells the failures apart.
    const failcase cases[] = {
        {3, path.c_str(), 16000, at, 1, 1},     {0, path.c_str(), 2, at, 1, 2},
        {0, "/nonexistent/x", 16000, at, 1, 3}, {0, path.c_str(), 16000, 0, 1, 4},
        {0, path.c_str(), 16000, at, 0, 5},
    };
    for (const failcase& c : cases) {
      const char* text =
          HXreadself(c.id, c.path, nullptr, c.size, c.blockoffset, c.installed, nullptr, 0);
      if (HXstatus() != c.status || *text != '\0') {
        fprintf(stderr, "status %d, text \"%s\", want status %d and no text\n", HXstatus(), text,
                c.status);
        return 1;
      }
    }
    const char* text = HXreadself(0, path.c_str(), nullptr, 16000, at, 1, nullptr, 0);
    int code = HXstatus() == 7 && strcmp(text, "usage\n") == 0 ? 0 : 1;
    if (HXstatus() == 7) free(const_cast<char*>(text));
    return code;
  };
  auto body = [&check] { exit(check()); };
  // In this style the child runs the test program anew instead of going on from a fork, so it does
  // not inherit a status set by an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// The allocation is made before the file is opened: a path that does not
// exist still gives status 6, not 3.
TEST(HXreader, AllocationFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on a failed allocation";
#endif
  auto body = [] {
    // An address space of 2 GiB cannot hold the nearly 4 GiB asked for below. The limit is set in
    // the child, so it does not bind the tests that follow.
    rlimit lim{rlim_t(1) << 31, rlim_t(1) << 31};
    setrlimit(RLIMIT_AS, &lim);
    const char* text = HXreadself(0, "/nonexistent/x", nullptr, UINT32_MAX, 0, 1, nullptr, 0);
    if (HXstatus() != 6 || strcmp(text, failtext(6)) != 0) {
      fprintf(stderr, "status %d, text \"%s\"\n", HXstatus(), text);
      exit(1);
    }
    exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

}  // namespace
