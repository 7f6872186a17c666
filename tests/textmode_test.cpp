#include "simd/textmode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/kernels.h"
#include "tests/testutil.h"

namespace {

// The rules one byte at a time.
std::string plaincompact(const std::string& in, bool& ended) {
  std::string out;
  ended = false;
  for (char c : in) {
    if (c == '\x1a') {
      ended = true;
      break;
    }
    if (c != '\r') out += c;
  }
  return out;
}

// Both filters on each kernel this machine has.
void compare(const std::string& in) {
  bool wantended, ended;
  std::string want = plaincompact(in, wantended);
  for (simdkernel k : kernelshere()) {
    SCOPED_TRACE(testing::Message() << "kernel " << int(k));
    std::string buf = in;
    buf.resize(textcompact(reinterpret_cast<unsigned char*>(buf.data()), in.size(), ended, k));
    EXPECT_EQ(buf, want);
    EXPECT_EQ(ended, wantended);

    std::string out(2 * in.size(), '\0');
    out.resize(textexpand(reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                          reinterpret_cast<unsigned char*>(out.data()), k));
    EXPECT_EQ(out, crlf(in));
  }
}

// Every placement of one or two special bytes in inputs of up to 40 bytes,
// so that each lands at every lane of a vector and on both sides of its
// edges.
TEST(Textmode, EverySpecialByteAtEveryPlace) {
  const std::string specials = "\r\n\x1a";
  for (size_t len = 0; len <= 40; len++) {
    for (size_t i = 0; i < len; i++) {
      for (char a : specials) {
        std::string one(len, 'x');
        one[i] = a;
        SCOPED_TRACE(testing::Message() << "len " << len << " at " << i << " byte " << int(a));
        compare(one);
        for (size_t j = i + 1; j < len; j++) {
          for (char b : specials) {
            std::string two = one;
            two[j] = b;
            compare(two);
          }
        }
      }
    }
  }
}

TEST(Textmode, RandomText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; round++) {
    std::string in = randomtext(rng, 300, round % 2 ? "ab\r\n" : "abcdefgh\r\n\r\n\x1a");
    SCOPED_TRACE(round);
    compare(in);
  }
}

}  // namespace
