#include "common/orderqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Workers that hold up to batch items before they deliver them, as the
// in-place run does, taking without waiting while they hold any.
void runworkers(orderqueue<int>& q, unsigned threads, size_t batch, std::vector<int>& delivered,
                std::atomic<size_t>& inflight, size_t& mostinflight) {
  std::mutex seenlock;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<std::pair<uint64_t, int>> held;
      auto deliver = [&] {
        for (auto [seq, item] : held) {
          if (!q.waitturn(seq)) return;
          delivered.push_back(item);
          inflight--;
          q.passturn(seq);
        }
        held.clear();
      };
      for (;;) {
        int item;
        uint64_t seq;
        takestep s = q.take(item, seq, held.empty());
        if (s == takenone) {
          deliver();
          continue;
        }
        if (s == takeended) break;
        {
          std::lock_guard<std::mutex> hold(seenlock);
          size_t now = ++inflight;
          if (now > mostinflight) mostinflight = now;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
        held.emplace_back(seq, item);
        if (held.size() >= batch) deliver();
      }
      deliver();
    });
  for (auto& th : pool) th.join();
}

TEST(Orderqueue, DeliversInOrderWithinTheWindow) {
  const struct {
    unsigned threads;
    size_t batch, window;
  } cases[] = {{1, 1, 1}, {4, 1, 4}, {4, 8, 64}, {8, 3, 9}, {3, 64, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, batch " + std::to_string(c.batch) +
                 ", window " + std::to_string(c.window));
    orderqueue<int> q(c.window);
    std::vector<int> delivered;
    std::atomic<size_t> inflight{0};
    size_t most = 0;
    std::thread producer([&] {
      for (int i = 0; i < 500; i++) ASSERT_TRUE(q.put(i));
      q.close();
    });
    runworkers(q, c.threads, c.batch, delivered, inflight, most);
    producer.join();
    ASSERT_EQ(delivered.size(), 500u);
    for (int i = 0; i < 500; i++) ASSERT_EQ(delivered[size_t(i)], i);
    EXPECT_LE(most, c.window);
  }
}

TEST(Orderqueue, CancelEndsEveryWait) {
  orderqueue<int> q(2);
  ASSERT_TRUE(q.put(0));
  ASSERT_TRUE(q.put(1));
  std::thread blocked([&] { EXPECT_FALSE(q.put(2)); });  // the window is full
  int item;
  uint64_t seq;
  ASSERT_EQ(q.take(item, seq, true), taketaken);
  ASSERT_EQ(q.take(item, seq, true), taketaken);
  std::thread waiting([&] { EXPECT_FALSE(q.waitturn(1)); });  // 0 is never delivered
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  q.cancel();
  blocked.join();
  waiting.join();
  EXPECT_EQ(q.take(item, seq, true), takeended);
  EXPECT_TRUE(q.iscancelled());
}

}  // namespace
