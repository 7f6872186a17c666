#include "mutarm/setupcrew.h"

#include <new>

#include "platform/threads.h"

namespace {

// How many times a thread looks for a part (or the last part's end)
// before it sleeps: the steps come a fraction of a millisecond apart, and
// a wake-up through the lock costs about what a step's share does.
const unsigned spins = 1 << 16;

uint32_t partsof(uint64_t n) { return uint32_t(n >> 20) & mostparts; }
uint32_t takenof(uint64_t n) { return uint32_t(n) & mostparts; }
bool open(uint64_t n) { return takenof(n) < partsof(n); }

// Takes and runs parts of the step in next while there are any.
void takeparts(setupcrew& c) {
  uint64_t n = c.next.load(std::memory_order_acquire);
  while (open(n)) {
    if (!c.next.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) continue;
    // The step cannot end, nor another begin, before this part is done.
    bool ok = true;
    try {
      (*c.step)(takenof(n));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) c.failed.store(true, std::memory_order_relaxed);
    if (c.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == partsof(n)) {
      std::lock_guard lock(c.m);
      c.done.notify_one();
    }
    n = c.next.load(std::memory_order_acquire);
  }
}

void helpout(void* arg) {
  setupcrew& c = *static_cast<setupcrew*>(arg);
  for (;;) {
    for (unsigned k = 0; k < spins && !open(c.next.load(std::memory_order_acquire)); k++)
      if (c.stop.load(std::memory_order_acquire)) return;
    if (!open(c.next.load(std::memory_order_acquire))) {
      std::unique_lock lock(c.m);
      c.sleeping++;
      c.go.wait(lock, [&] {
        return c.stop.load(std::memory_order_acquire) ||
               open(c.next.load(std::memory_order_acquire));
      });
      c.sleeping--;
    }
    if (c.stop.load(std::memory_order_acquire)) return;
    takeparts(c);
  }
}

void wakehelpers(setupcrew& c) {
  std::lock_guard lock(c.m);
  if (c.sleeping > 0) c.go.notify_all();
}

}  // namespace

void startcrew(setupcrew& c, unsigned threads) {
  if (threads == 0) threads = memorybounded() ? 1 : usablecores();
  if (threads < 2) return;
  try {
    c.helpers.reserve(threads - 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (unsigned k = 0; k + 1 < threads; k++) {
    workerthread* t = startthread(helpout, &c);
    if (!t) break;
    c.helpers.push_back(t);
  }
  c.size = unsigned(c.helpers.size()) + 1;
}

void runparts(setupcrew& c, unsigned parts, const std::function<void(unsigned part)>& step) {
  if (parts == 0) return;
  c.step = &step;
  c.finished.store(0, std::memory_order_relaxed);
  const uint64_t stepno = (c.next.load(std::memory_order_relaxed) >> 40) + 1;
  c.next.store(stepno << 40 | uint64_t(parts) << 20, std::memory_order_release);
  if (c.size > 1) wakehelpers(c);
  // Every part is waited for however this thread's end: the step lives in
  // the caller's frame.
  takeparts(c);
  for (unsigned k = 0; k < spins && c.finished.load(std::memory_order_acquire) != parts; k++) {
  }
  if (c.finished.load(std::memory_order_acquire) != parts) {
    std::unique_lock lock(c.m);
    c.done.wait(lock, [&] { return c.finished.load(std::memory_order_acquire) == parts; });
  }
  if (c.failed.exchange(false, std::memory_order_relaxed)) throw std::bad_alloc();
}

setupcrew::~setupcrew() {
  stop.store(true, std::memory_order_release);
  wakehelpers(*this);
  for (workerthread* t : helpers) jointhread(t);
}
