#include "platform/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "tests/testutil.h"

namespace {

TEST(Descriptors, NamesThatStandForDescriptors) {
  const struct {
    const char* name;
    int fd;
  } cases[] = {
      {"/dev/stdin", 0},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/0", 0},
      {"/dev/fd/17", 17},
      {"/proc/self/fd/5", 5},
      {"/proc/self/fd/2147483647", 2147483647},
      // Everything else is a name like any other.
      {"/dev/fd/", -1},
      {"/dev/fd/05", -1},
      {"/dev/fd/5x", -1},
      {"/dev/fd/-1", -1},
      {"/dev/fd/2147483648", -1},
      {"/dev/./stdin", -1},
      {"/dev/stdin/", -1},
      {"dev/stdin", -1},
      {"/proc/1/fd/0", -1},
      {"/dev/fd", -1},
      {"con", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(fdname(c.name), c.fd) << c.name;
}

// A descriptor as the program finds it at start: not close-on-exec.
struct heldfile {
  tempdir dir;
  int fd = -1;
  heldfile(const std::string& bytes, int flags, off_t at) {
    writefile(dir.file("f"), bytes);
    fd = open(dir.file("f").c_str(), flags);
    lseek(fd, at, SEEK_SET);
  }
  ~heldfile() { close(fd); }
  std::string name() const { return "/dev/fd/" + std::to_string(fd); }
  std::string bytes() const { return readfile(dir.file("f")); }
};

std::string readall(stream* s) {
  std::string got;
  for (int c; (c = sgetc(s)) >= 0;) got += char(c);
  return got;
}

// Reading goes on from the descriptor's position and moves it, and the
// length counts from where it stood when taken.
TEST(Descriptors, ReadingGoesOnFromThePosition) {
  heldfile h("012\r\n345", O_RDONLY, 2);
  stream* s = sopen(h.name().c_str(), "rt");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(slength(s), 6);
  EXPECT_EQ(readall(s), "2\n345");
  EXPECT_EQ(lseek(h.fd, 0, SEEK_CUR), 8);
  sclose(s);
  // The stream closed its own descriptor, never the one it took.
  EXPECT_GE(fcntl(h.fd, F_GETFD), 0);
}

// "wb" neither empties nor moves to the end; "wbx" refuses, as for any
// file that is there.
TEST(Descriptors, WritingNeverEmpties) {
  heldfile h("0123456789", O_RDWR, 2);
  EXPECT_EQ(sopen(h.name().c_str(), "wbx"), nullptr);
  stream* s = sopen(h.name().c_str(), "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(swrite(s, reinterpret_cast<const unsigned char*>("ab"), 2));
  ASSERT_TRUE(sclose(s));
  EXPECT_EQ(h.bytes(), "01ab456789");
}

TEST(Descriptors, OnlyInheritedDescriptorsInTheirDirection) {
  heldfile readonly("abc", O_RDONLY, 0);
  EXPECT_EQ(sopen(readonly.name().c_str(), "ab"), nullptr);
  heldfile writeonly("abc", O_WRONLY, 0);
  EXPECT_EQ(sopen(writeonly.name().c_str(), "rb"), nullptr);
  heldfile own("abc", O_RDONLY | O_CLOEXEC, 0);
  EXPECT_EQ(sopen(own.name().c_str(), "rb"), nullptr);
  EXPECT_FALSE(spresent(own.name().c_str()));
  EXPECT_TRUE(spresent(readonly.name().c_str()));
  int closed = dup(readonly.fd);
  close(closed);
  std::string name = "/proc/self/fd/" + std::to_string(closed);
  EXPECT_EQ(sopen(name.c_str(), "rb"), nullptr);
  EXPECT_FALSE(spresent(name.c_str()));
}

}  // namespace
