#include "common/orderqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct counts {
  std::vector<int> delivered;  // touched by the one deliverer at a time
  std::atomic<size_t> inflight{0};
  std::atomic<size_t> most{0};
};

// Workers as the in-place run has them: each holds up to batch results
// before it hands them back, waiting only briefly for the next item while
// it holds any; now and then one waits for its turn first (a large
// output), having handed back what it held.
void runworkers(orderqueue<int, int>& q, unsigned threads, size_t batch, counts& c) {
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<std::pair<uint64_t, int>> held;
      auto handback = [&] {
        for (auto [seq, item] : held) q.done(seq, item);
        held.clear();
      };
      for (;;) {
        int item;
        uint64_t seq;
        takestep s = q.take(item, seq, held.empty() ? takeforever : takebriefly);
        if (s == takenone) {
          handback();
          continue;
        }
        if (s == takeended) break;
        size_t now = ++c.inflight;
        for (size_t m = c.most; now > m && !c.most.compare_exchange_weak(m, now);) {
        }
        if (rng() % 10 == 0) {
          handback();
          EXPECT_TRUE(q.waitturn(seq));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
        held.emplace_back(seq, item);
        if (held.size() >= batch) handback();
      }
      handback();
    });
  for (auto& th : pool) th.join();
}

TEST(Orderqueue, DeliversInOrderWithinTheWindow) {
  const struct {
    unsigned threads;
    size_t batch, window;
  } cases[] = {{1, 1, 1}, {4, 1, 4}, {4, 8, 64}, {8, 3, 9}, {3, 64, 5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.threads) + " threads, batch " + std::to_string(k.batch) +
                 ", window " + std::to_string(k.window));
    counts c;
    orderqueue<int, int> q(k.window, [&](int& r) {
      c.delivered.push_back(r);
      c.inflight--;
    });
    std::thread producer([&] {
      for (int i = 0; i < 500; i++) ASSERT_TRUE(q.put(i));
      q.close();
    });
    runworkers(q, k.threads, k.batch, c);
    producer.join();
    ASSERT_EQ(c.delivered.size(), 500u);
    for (int i = 0; i < 500; i++) ASSERT_EQ(c.delivered[size_t(i)], i);
    EXPECT_LE(c.most.load(), k.window);
  }
}

TEST(Orderqueue, CancelEndsEveryWait) {
  std::vector<int> delivered;
  orderqueue<int, int> q(2, [&](int& r) { delivered.push_back(r); });
  ASSERT_TRUE(q.put(0));
  ASSERT_TRUE(q.put(1));
  std::thread blocked([&] { EXPECT_FALSE(q.put(2)); });  // the window is full
  int item;
  uint64_t seq;
  ASSERT_EQ(q.take(item, seq, takeforever), taketaken);
  ASSERT_EQ(q.take(item, seq, takeforever), taketaken);
  std::thread waiting([&] { EXPECT_FALSE(q.waitturn(1)); });  // 0 is never handed back
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  q.cancel();
  blocked.join();
  waiting.join();
  q.done(0, 0);
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(q.take(item, seq, takeforever), takeended);
  EXPECT_TRUE(q.iscancelled());
}

}  // namespace
