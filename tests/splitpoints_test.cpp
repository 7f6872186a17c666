// Where a split run may cut: the first boundary from the target that no
// winning match crosses, over a scan that lists the winners of a window.
#include "engine/splitpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct match {
  size_t pos, len;  // in the window
};

struct row {
  const char* name;
  uint64_t start, target, reach;
  std::vector<match> winners;  // by position, as the scan lists them
  uint64_t want;
  size_t visited;  // winners the scan shows before it is told to stop
};

TEST(Splitpoints, FirstBoundaryNoWinnerCrosses) {
  const row rows[] = {
      {"no winners: the target itself", 0, 5, 3, {}, 5, 0},
      {"a winner ending at the target does not cross it", 0, 5, 3, {{2, 3}}, 5, 1},
      {"a winner crossing the target moves the cut to its end", 0, 5, 3, {{3, 4}}, 7, 1},
      {"a winner at the cut cannot cross it: the scan stops there",
       0,
       5,
       3,
       {{3, 4}, {7, 9}},
       7,
       2},
      {"winners that cross each other's ends carry the cut on",
       0,
       5,
       4,
       {{4, 3}, {6, 2}, {9, 1}},
       8,
       3},
      {"the cut past target + reach: none", 0, 5, 2, {{4, 4}}, never, 1},
      {"the cut at target + reach is taken", 0, 5, 3, {{4, 4}}, 8, 1},
      {"a chain past the reach stops the scan early", 0, 5, 1, {{4, 3}, {6, 9}, {7, 1}}, never, 1},
      {"window positions count from start", 100, 104, 3, {{2, 4}}, 106, 1},
      {"a winner before the target that ends before it changes nothing",
       100,
       104,
       3,
       {{0, 2}, {2, 2}, {4, 1}},
       104,
       3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t visited = 0;
    winnerscan scan = [&](const unsigned char*, size_t,
                          const std::function<bool(size_t, size_t)>& visit) {
      for (const match& m : r.winners) {
        visited++;
        if (!visit(m.pos, m.len)) return;
      }
    };
    const unsigned char window[32] = {};
    EXPECT_EQ(splitpoint(window, sizeof window, r.start, r.target, r.reach, scan), r.want);
    EXPECT_EQ(visited, r.visited);
  }
}

}  // namespace
