/*
 * Checks how numbers and escapes in typed text become values and bytes. The number tests run
 * tables through getnum and getwidenum and read the verdict from the shared errflag after each
 * call, before another call can overwrite it. The escape tests go through translate, which wraps
 * detstr and hands back a patstatus, so there the verdict travels in the result instead.
 */
#include "common/notation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/errflag.h"

namespace {

struct numcase {
  const char* text;
  uint32_t value;
  bool illegal;
};

TEST(Notation, GetnumPrefixesAndDigits) {
  // Prefixes count in lower case only, and a prefix without digits is a legal 0. After x, the
  // characters from ':' to '?' stand for 10 to 15, so "x:?" is 10 * 16 + 15 = 0xAF. 4294967296
  // wraps to 0 without being illegal.
  const numcase cases[] = {
      {"x1F", 31, false},  {"h1f", 31, false},        {"x1f", 31, false},
      {"o17", 15, false},  {"d99", 99, false},        {"99", 99, false},
      {"", 0, false},      {"d", 0, false},           {"x", 0, false},
      {"h", 0, false},     {"o", 0, false},           {"x:?", 0xAF, false},
      {"0x10", 0, true},   {"X10", 0, true},          {"D5", 0, true},
      {"-1", 0, true},     {"1 2", 0, true},          {"+1", 0, true},
      {"o8", 0, true},     {"4294967296", 0, false},  {"4294967295", 4294967295u, false},
      {"xg", 0, true},     {"\xc1", 0, true},
  };
  for (const numcase& c : cases) {
    SCOPED_TRACE(c.text);
    // 7 is neither verdict, so the check below also fails if getnum leaves errflag untouched:
    // legal text must set it to 0.
    errflag = 7;
    EXPECT_EQ(getnum(c.text), c.value);
    EXPECT_EQ(errflag, c.illegal ? 1u : 0u);
  }
}

// Range and cap values: 64 bits, and a value past them is illegal rather
// than wrapped (a 2^32 wrap once made /s4294967299 act as /s3).
TEST(Notation, GetwidenumHas64BitsAndNoWrap) {
  struct widecase {
    const char* text;
    uint64_t value;
    bool illegal;
  };
  // The largest legal value is tried in each base; in octal it is a 1 and 21 sevens, 1 + 63 = 64
  // bits. One more is illegal and gives 0, while leading zeros do not count towards overflow.
  const widecase cases[] = {
      {"4294967296", 4294967296u, false},
      {"4294967299", 4294967299u, false},
      {"18446744073709551615", UINT64_MAX, false},
      {"xFFFFFFFFFFFFFFFF", UINT64_MAX, false},
      {"o1777777777777777777777", UINT64_MAX, false},
      {"18446744073709551616", 0, true},
      {"x10000000000000000", 0, true},
      {"99999999999999999999", 0, true},
      {"000000000000000000000000001", 1, false},
      {"", 0, false},
      {"12z", 0, true},
  };
  for (const widecase& c : cases) {
    SCOPED_TRACE(c.text);
    errflag = 7;
    EXPECT_EQ(getwidenum(c.text), c.value);
    EXPECT_EQ(errflag, c.illegal ? 1u : 0u);
  }
  // getnum keeps its 32-bit wrap even where the value passes 64 bits.
  EXPECT_EQ(getnum("18446744073709551617"), 1u);
  EXPECT_EQ(errflag, 0u);
}

TEST(Notation, CalcposnumStopsAtDigitLimit) {
  const unsigned char text[] = "123";
  // With a limit of 2 digits in base 10 the result is 1 * 10 + 2 = 12, and the 3 stays unread.
  EXPECT_EQ(calcposnum(text, text + 3, 2, 10), 12u);
  EXPECT_EQ(errflag, 0u);
}

struct escapecase {
  std::string text;
  std::string bytes;
};

// detstr on text into out, sized as detstr wants it and cut to its count.
patstatus translate(const std::string& text, std::string& out) {
  out.assign(text.size(), '\0');
  size_t count = 0;
  patstatus s = detstr(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<unsigned char*>(out.data()), count);
  // Cutting by count rather than at a NUL keeps the NUL bytes that escapes can produce.
  out.resize(count);
  return s;
}

TEST(Notation, DetstrEscapes) {
  // Values keep their low 8 bits: \d300 gives 300 - 256 = 0x2c. \x takes at most two digits, so
  // \x414 is "A" and then a plain 4. A number may be cut short only by the end of the text.
  const escapecase cases[] = {
      {"abc", "abc"},
      {"\\x41\\X41\\h41\\H41\\d065\\D065\\o101\\101", "AAAAAAAA"},
      {"\\xff\\xFF\\377", "\xff\xff\xff"},
      {"\\d300", "\x2c"},
      {"\\777", "\xff"},
      {"\\x1:", "\x1a"},
      {"\\x4", "\x04"},
      {"\\x414", "A4"},
      {"\\O", std::string(1, '\0')},
      {"\\000", std::string(1, '\0')},
      {"a\\", std::string("a\0", 2)},
      {"\\x", std::string(1, '\0')},
      {"\\d1", "\x01"},
      {"\\o7", "\x07"},
      {"\\a\\b\\f\\n\\r\\t\\v\\'\\\"\\\\\\/\\?", "\a\b\f\n\r\t\v'\"\\/?"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const escapecase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    patstatus s = translate(c.text, out);
    EXPECT_EQ(s.fault, patok);
    EXPECT_EQ(s.text, "");
    EXPECT_EQ(out, c.bytes);
  }
}

// An illegal escape anywhere in the text gives patbadescape with the whole
// text as typed, whatever comes before or after it.
TEST(Notation, DetstrIllegalEscapeGivesWholeText) {
  const std::string cases[] = {"\\xhh",  "\\x4 ", "\\08",   "\\N", "\\e",    "\\ ",
                               "\\1a",   "\\A",   "\\Z",    "\\9", "\\\xe9", std::string("\\\0", 2),
                               "\\d25a", "\\o8",  "\\x\xff"};
  for (const std::string& bad : cases) {
    // The bad escape stands alone, then between legal text and escapes, then before a second
    // illegal one.
    for (const std::string& text : {bad, "a\\n" + bad + "\\x41b", bad + "\\e"}) {
      SCOPED_TRACE(text);
      std::string out;
      patstatus s = translate(text, out);
      EXPECT_EQ(s.fault, patbadescape);
      EXPECT_EQ(s.text, text);
    }
  }
}

}  // namespace
