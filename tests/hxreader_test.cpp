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

std::string entry(uint32_t offset, uint32_t length, int16_t id) {
  return le(offset, 4) + le(length, 4) + le(uint16_t(id), 2);
}

const auto goodblock = hxinstalledblock;

// What a program image in front of the block might hold.
const std::string image(
    "\x7F"
    "ELF image bytes\0\xFF\x01",
    20);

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
  const std::string good = image + goodblock({{0, "usage\n"}, {5, "five\n"}, {99, "list\n"}});
  const uint32_t at = uint32_t(image.size());
  // Table order differs from text order: the last entry's text is at 0.
  const std::string reordered = image + tag + le(2, 2) + entry(5, 6, 1) + entry(0, 5, 2) +
                                std::string("two\n\0one\n\0\0", 11);
  const std::string duplicate = image + tag + le(2, 2) + entry(0, 7, 7) + entry(7, 8, 7) +
                                std::string("first\n\0second\n\0\0", 15);
  const std::string badtag12 = std::string(tag, 0, 11) + 'X';
  const std::string badtag1 = 'h' + std::string(tag, 1);
  const std::string zerolength = tag + le(1, 2) + entry(0, 0, 4) + std::string("four\n\0\0", 7);
  const std::string nonul = tag + le(1, 2) + entry(0, 5, 4) + std::string("four\n\0\0", 7);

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
  };

  tempdir dir;
  const size_t before = openfiles();
  for (const readcase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("exe");
    std::filesystem::remove(path);
    if (!c.file.empty()) writefile(path, c.file);

    // The reader allocates: a failing read must release its buffer, which
    // the leak checker of the sanitizer build verifies.
    const char* text = HXreadblock(c.id, path.c_str(), nullptr, c.size, c.blockoffset, c.installed);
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
    text = HXreadblock(c.id, path.c_str(), buffer.data(), c.size, c.blockoffset, c.installed);
    EXPECT_EQ(HXstatus(), c.status);
    if (c.status == hxread) {
      EXPECT_EQ(text, buffer.data());
      EXPECT_EQ(std::string(text), c.want);
      size_t end = c.want.size() + 1;
      if (buffer[end] == '\0') end++;  // the last text's second NUL
      EXPECT_EQ(std::string(buffer.begin() + long(end), buffer.end()),
                std::string(buffer.size() - end, '\x55'));
    } else {
      EXPECT_STREQ(text, failtext(c.status));
    }
    EXPECT_EQ(openfiles(), before);
  }
}

TEST(HXreader, ReadUsesOwnInstallRecord) {
  tempdir dir;
  std::string path = dir.file("exe");
  writefile(path, image + goodblock({{6, "info\n"}}));

  // The test program carries the reader's record as built: not installed.
  EXPECT_STREQ(HXread(6, path.c_str(), nullptr, 16000), failtext(5));
  EXPECT_EQ(HXstatus(), 5);

  // Patched in memory as the installer patches it in the file.
  unsigned char saved[6];
  memcpy(saved, hxinstall + 12, 6);
  memcpy(hxinstall + 12, (le(uint32_t(image.size()), 4) + le(1, 2)).data(), 6);
  const char* text = HXread(6, path.c_str(), nullptr, 16000);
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
  auto body = [] {
    tempdir dir;
    std::string path = dir.file("exe");
    writefile(path, image + goodblock({{0, "usage\n"}}));
    const uint32_t at = uint32_t(image.size());
    if (HXstatus() != 0) {
      fprintf(stderr, "status %d before any read\n", HXstatus());
      exit(1);
    }
    HXsetNoPrintErrors();
    const failcase cases[] = {
        {3, path.c_str(), 16000, at, 1, 1},     {0, path.c_str(), 2, at, 1, 2},
        {0, "/nonexistent/x", 16000, at, 1, 3}, {0, path.c_str(), 16000, 0, 1, 4},
        {0, path.c_str(), 16000, at, 0, 5},
    };
    for (const failcase& c : cases) {
      const char* text = HXreadblock(c.id, c.path, nullptr, c.size, c.blockoffset, c.installed);
      if (HXstatus() != c.status || *text != '\0') {
        fprintf(stderr, "status %d, text \"%s\", want status %d and no text\n", HXstatus(), text,
                c.status);
        exit(1);
      }
    }
    const char* text = HXreadblock(0, path.c_str(), nullptr, 16000, at, 1);
    exit(HXstatus() == 7 && strcmp(text, "usage\n") == 0 ? 0 : 1);
  };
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
    rlimit lim{rlim_t(1) << 31, rlim_t(1) << 31};
    setrlimit(RLIMIT_AS, &lim);
    const char* text = HXreadblock(0, "/nonexistent/x", nullptr, UINT32_MAX, 0, 1);
    if (HXstatus() != 6 || strcmp(text, failtext(6)) != 0) {
      fprintf(stderr, "status %d, text \"%s\"\n", HXstatus(), text);
      exit(1);
    }
    exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

}  // namespace
