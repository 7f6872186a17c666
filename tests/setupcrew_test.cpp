// The set-up's crew: every part of a step run once, on any number of
// threads, step after step; a part that runs out of memory, on a helper or
// on the calling thread, fails the step on the calling thread.
#include "mutarm/setupcrew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace {

TEST(Setupcrew, RunsEveryPartOnce) {
  for (unsigned threads : {1u, 2u, 5u}) {
    setupcrew crew;
    startcrew(crew, threads);
    ASSERT_EQ(crew.size, threads);
    // Steps of every size back to back: one step's parts never run in the
    // next.
    for (unsigned parts : {0u, 1u, 3u, 5u, 64u, 1000u, 2u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(parts) + " parts");
      std::vector<std::atomic<int>> runs(parts);
      runparts(crew, parts, [&](unsigned k) { runs[k].fetch_add(1); });
      for (unsigned k = 0; k < parts; k++) ASSERT_EQ(runs[k].load(), 1) << "part " << k;
    }
  }
}

TEST(Setupcrew, APartOutOfMemoryFailsTheStep) {
  for (unsigned threads : {1u, 4u}) {
    for (unsigned failing : {0u, 37u, 99u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, part " + std::to_string(failing));
      setupcrew crew;
      startcrew(crew, threads);
      std::atomic<unsigned> ran{0};
      EXPECT_THROW(runparts(crew, 100,
                            [&](unsigned k) {
                              ran++;
                              if (k == failing) throw std::bad_alloc();
                            }),
                   std::bad_alloc);
      EXPECT_EQ(ran.load(), 100u);
      // The crew goes on with the next step.
      ran = 0;
      runparts(crew, 10, [&](unsigned) { ran++; });
      EXPECT_EQ(ran.load(), 10u);
    }
  }
}

}  // namespace
