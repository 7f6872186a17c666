// The threads that share the set-up of a long list: the calling thread and
// helpers that wait for the parts of one step at a time (the buckets of the
// sort, the nodes of one level of the failure links), so that a step costs
// a wake-up rather than a thread's start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct workerthread;

struct setupcrew {
  unsigned size = 1;  // threads, the calling one among them
  // A step's parts are taken one at a time by whichever thread is free,
  // so that a thread the system keeps waiting holds up one part, not a
  // share. next holds the step's number (high 24 bits), its parts (20)
  // and the next part to take (20); a part is taken by a compare and
  // swap, which fails once the step is another.
  std::atomic<uint64_t> next{0};
  std::atomic<uint32_t> finished{0};  // parts of the step done
  std::atomic<bool> failed{false};    // a part ran out of memory
  const std::function<void(unsigned part)>* step = nullptr;
  // The helpers look for a part for a while before they sleep on go; the
  // calling thread waits for the last part the same way, on done.
  std::mutex m;
  std::condition_variable go, done;
  unsigned sleeping = 0;  // helpers asleep on go, under m
  std::atomic<bool> stop{false};
  std::vector<workerthread*> helpers;

  setupcrew() = default;
  setupcrew(const setupcrew&) = delete;
  setupcrew& operator=(const setupcrew&) = delete;
  ~setupcrew();
};

// The most parts of a step.
const unsigned mostparts = (1u << 20) - 1;

// Starts up to threads - 1 helpers beside the calling thread (0: one for
// each processor the process may use; none where memory may run short, so
// that the set-up takes what it took on one thread): fewer where no more
// can be had.
void startcrew(setupcrew& c, unsigned threads);

// Runs step(k) for each k below parts (at most mostparts) on the crew, the
// calling thread among them, and returns when all are done; throws
// std::bad_alloc then where a part ran out of memory. The parts run at
// once: each writes only its own.
void runparts(setupcrew& c, unsigned parts, const std::function<void(unsigned part)>& step);
