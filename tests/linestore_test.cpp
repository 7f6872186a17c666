// The store of a thread's translated lines: a block that cannot be had
// leaves it as it was, so that the thread's next chunk of a split run
// (which goes on after a chunk ran out of memory) keeps its lines safely.
#include "mutarm/linestore.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <string_view>

namespace {

TEST(Linestore, ABlockThatCannotBeHadLeavesTheStoreAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on a failed allocation";
#endif
  // More than any address space holds: the block is refused.
  const char byte = 'x';
  const std::string_view huge(&byte, size_t(1) << 48);
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "the first line" : "after a line");
    linestore store;
    if (!first) {
      EXPECT_EQ(store.keep("before"), "before");
    }
    EXPECT_THROW(store.keep(huge), std::bad_alloc);
    // A line longer than the room a block had left, and a short one.
    const std::string longer(70 << 10, 'y');
    std::string_view a = store.keep(longer), b = store.keep("after");
    EXPECT_EQ(a, longer);
    EXPECT_EQ(b, "after");
  }
}

}  // namespace
