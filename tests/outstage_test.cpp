#include "engine/outstage.h"

#include <gtest/gtest.h>

#include <string>

#include "common/runseam.h"
#include "platform/memstream.h"

namespace {

// Puts of every short length, and of lengths on both sides of the copy
// sizes, at offsets that leave the stage just short of full, full, and
// over it: the stream must receive exactly the bytes put, in order.
TEST(Outstage, PutsArriveWholeAndInOrder) {
  std::string source;
  for (int k = 0; k < 1024; k++) source += char(k * 7 + k / 256);
  auto src = reinterpret_cast<const unsigned char*>(source.data());
  struct {
    const char* name;
    size_t fill;  // bytes put before, in puts of 1000
  } cases[] = {
      {"empty stage", 0},
      {"a little in the stage", 5},
      {"stage 300 bytes short of full", outstage::size - 300},
      {"stage 17 bytes short of full", outstage::size - 17},
      {"stage 1 byte short of full", outstage::size - 1},
      {"stage full", outstage::size},
  };
  for (const auto& c : cases) {
    for (size_t n : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 255, 256, 257, 1000}) {
      SCOPED_TRACE(testing::Message() << c.name << ", put of " << n);
      stream* out = smemoryout(0);
      std::string want;
      {
        outstage stage(streamsink(out));
        for (size_t done = 0; done < c.fill;) {
          size_t k = std::min<size_t>(1000, c.fill - done);
          stage.put(src + done % 24, k);
          want.append(source, done % 24, k);
          done += k;
        }
        // Twice, so that the second put starts right where the first ended.
        for (size_t at : {3, 11}) {
          stage.put(src + at, n);
          want.append(source, at, n);
        }
        stage.flush();
      }
      std::string got = smemorybytes(out);
      sfree(out);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
  }
}

// Repeated puts of one byte and of several, from stages short of full, so
// that the repeats fill the stage and go on in the next: the stream gets
// every copy, in order.
TEST(Outstage, RepeatedPutsArriveWholeAndInOrder) {
  const std::string bytes = "ab\n" + std::string(1021, 'z');
  auto src = reinterpret_cast<const unsigned char*>(bytes.data());
  struct {
    const char* name;
    size_t fill, n;
    uint64_t count;
  } cases[] = {
      {"one byte, once", 0, 1, 1},
      {"one byte over two stages", 5, 1, 2 * outstage::size},
      {"one byte from a full stage", outstage::size, 1, 10},
      {"one byte filling the stage", outstage::size - 7, 1, 7},
      {"three bytes across a stage", outstage::size - 4, 3, 5},
      {"none", 17, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream* out = smemoryout(0);
    std::string want(c.fill, 'x');
    {
      outstage stage(streamsink(out));
      for (size_t k = 0; k < c.fill; k++) stage.put(reinterpret_cast<const unsigned char*>("x"), 1);
      stage.putrepeated(src, c.n, c.count);
      for (uint64_t k = 0; k < c.count; k++) want.append(bytes, 0, c.n);
      stage.flush();
    }
    std::string got = smemorybytes(out);
    sfree(out);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

}  // namespace
