// The ordered-completion queue of a run over many files: one producer puts
// items in, workers take them in that order, and each hands its item's
// result back when done; results are delivered one at a time in the order
// the items went in, by whichever worker completes the oldest one, so
// that no worker waits for another to deliver.
//
// A worker that must write straight to the output in order (a large
// output) waits for its item's turn: every earlier item delivered. That
// is free of deadlock while workers take items in order and hand back
// every item they hold, oldest first, before such a wait or before a take
// that may wait long: the oldest item not delivered is then always held
// by a worker that is not waiting, or is about to be taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

enum takestep {
  taketaken,  // item and seq hold the next item
  takenone,   // nothing is waiting (takenow, or takebriefly after its wait)
  takeended,  // the producer is done and every item was taken, or the run was cancelled
};

enum takewait {
  takeforever,  // until an item comes or the queue ends
  takebriefly,  // a moment, while the producer is still putting items in
  takenow,      // not at all
};

template <typename T, typename R>
struct orderqueue {
  // At most window items are in and not yet delivered; put waits beyond.
  // deliver gets each result, in order, on the thread that hands back the
  // oldest one.
  orderqueue(size_t window, std::function<void(R&)> deliver)
      : window(window ? window : 1), deliver(std::move(deliver)) {}

  // Puts an item in; false, with nothing put, once the run is cancelled.
  bool put(T item) {
    std::unique_lock<std::mutex> hold(lock);
    if (!cancelled && nextin - delivered >= window) {
      blocked = true;
      ready.notify_all();  // workers holding items hand them back now
      room.wait(hold, [&] { return cancelled || nextin - delivered < window; });
      blocked = false;
    }
    if (cancelled) return false;
    items.push_back(std::move(item));
    nextin++;
    ready.notify_one();
    return true;
  }

  // No more items will be put.
  void close() {
    std::lock_guard<std::mutex> hold(lock);
    closed = true;
    ready.notify_all();
  }

  // Ends the run early: takes give takeended, puts are refused, waits for
  // a turn return false, and results handed back are dropped.
  void cancel() {
    std::lock_guard<std::mutex> hold(lock);
    cancelled = true;
    ready.notify_all();
    room.notify_all();
    turns.notify_all();
  }

  bool iscancelled() {
    std::lock_guard<std::mutex> hold(lock);
    return cancelled;
  }

  // The next item in order, with its number (0 for the first item put).
  takestep take(T& item, uint64_t& seq, takewait wait) {
    std::unique_lock<std::mutex> hold(lock);
    auto some = [&] { return cancelled || closed || !items.empty(); };
    if (wait == takeforever) ready.wait(hold, some);
    // A moment is long enough for a producer that shares the processor.
    if (wait == takebriefly)
      ready.wait_for(hold, std::chrono::milliseconds(20), [&] { return some() || blocked; });
    if (cancelled) return takeended;
    if (items.empty()) return closed ? takeended : takenone;
    item = std::move(items.front());
    items.pop_front();
    seq = nexttake++;
    return taketaken;
  }

  // Hands back the result of item seq. When it is the oldest not yet
  // delivered, this thread delivers it and every later one handed back.
  void done(uint64_t seq, R result) {
    std::unique_lock<std::mutex> hold(lock);
    if (cancelled) return;
    size_t at = size_t(seq - turn);
    if (results.size() <= at) results.resize(at + 1);
    results[at] = std::move(result);
    if (delivering) return;
    delivering = true;
    // turn moves as a result leaves results, which stays indexed from it;
    // delivering keeps waitturn back until the delivery is written.
    while (!cancelled && !results.empty() && results.front()) {
      R r = std::move(*results.front());
      results.pop_front();
      turn++;
      hold.unlock();
      deliver(r);
      hold.lock();
      delivered++;
      room.notify_one();
    }
    delivering = false;
    turns.notify_all();
  }

  // Waits until every item before seq has been delivered; false when the
  // run was cancelled meanwhile.
  bool waitturn(uint64_t seq) {
    std::unique_lock<std::mutex> hold(lock);
    turns.wait(hold, [&] { return cancelled || (turn == seq && !delivering); });
    return !cancelled;
  }

 private:
  std::mutex lock;
  std::condition_variable ready, room, turns;
  std::deque<T> items;
  std::deque<std::optional<R>> results;  // from turn on
  size_t window;
  std::function<void(R&)> deliver;
  uint64_t nextin = 0, nexttake = 0;
  uint64_t turn = 0;       // the oldest result not yet taken for delivery
  uint64_t delivered = 0;  // results whose delivery has ended
  bool closed = false, cancelled = false;
  bool blocked = false;  // the producer waits for room
  bool delivering = false;
};
