/*
 * Checks that a list of names splits the same way whatever the buffer size of the stream under it.
 * readall puts the text in a memory stream, steps through it until a step gives no name, and
 * returns what it collected. Small tables cover line and NUL separated lists, and 20000 generated
 * names then carry both kinds far past one 4096 byte buffer.
 */
#include "common/namelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memstream.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> readall(const std::string& list, size_t bufsize) {
  stream* s = smemory(list, bufsize);
  namelist l;
  listopen(l, s);
  std::vector<std::string> got;
  std::string name;
  liststep step;
  while ((step = listnext(l, name)) == listname) got.push_back(name);
  // A failed step ends the loop just as the end of the list does, so the marker keeps a failure
  // from passing as a shorter list.
  if (step == listfailed) got.push_back("<failed>");
  sfree(s);
  return got;
}

using names = std::vector<std::string>;

TEST(Namelist, NulOrLineSeparated) {
  const std::string s(1, '\0');
  const struct {
    const char* name;
    std::string list;
    names want;
  } cases[] = {
      {"lines", "a\nb c\n-d\n", {"a", "b c", "-d"}},
      {"last line without its end", "a\nb", {"a", "b"}},
      {"empty lines skipped", "\n\na\n\n\nb\n\n", {"a", "b"}},
      {"CR LF line ends", "a\r\nb\r\n\r\nc", {"a", "b", "c"}},
      {"a CR elsewhere is part of a name", "a\rb\rc\r\r\nd\r", {"a\rb\rc\r", "d\r"}},
      {"NULs keep a CR before a line end", "a\r\n" + s + "b", {"a\r\n", "b"}},
      {"empty list", "", {}},
      {"NULs", "a" + s + "b\nc" + s + "d e" + s, {"a", "b\nc", "d e"}},
      {"NULs, last one missing", "a" + s + "b", {"a", "b"}},
      {"NULs, empty names skipped", s + s + "a" + s + s, {"a"}},
      {"a name of one NUL list with a line end", "x\ny" + s, {"x\ny"}},
      {"a single line without NUL", "only", {"only"}},
  };
  for (const auto& c : cases)
    for (size_t bufsize : {size_t(1), size_t(3), size_t(65536)}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufsize));
      EXPECT_EQ(readall(c.list, bufsize), c.want);
    }
}

TEST(Namelist, LongListsAcrossReads) {
  // Names across the reads of the list, and a NUL first seen far in: a line
  // list then still ends a name at it, never passing a NUL on.
  std::string lines, nuls;
  names want;
  for (int i = 0; i < 20000; i++) {
    std::string n = "dir/file " + std::to_string(i);
    lines += n + "\n";
    nuls += n + std::string(1, '\0');
    want.push_back(n);
  }
  EXPECT_EQ(readall(lines, 4096), want);
  EXPECT_EQ(readall(nuls, 4096), want);
  names late = want;
  late.back() = "dir/file";
  late.push_back("19999");
  // Cutting 7 bytes takes " 19999\n" off the last line, leaving "dir/file"; the NUL then ends that
  // name and "19999" becomes a name of its own.
  EXPECT_EQ(readall(lines.substr(0, lines.size() - 7) + std::string(1, '\0') + "19999\n", 4096),
            late);
}

}  // namespace
