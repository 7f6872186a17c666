// The ordered-completion queue of a run over many files: one producer puts
// items in, workers take them in that order, and each worker delivers an
// item's result only on its turn, so that results come out one at a time
// in the order the items went in while the work itself overlaps.
//
// Deadlock freedom rests on two rules for the workers: items are taken in
// order, and a worker delivers the items it holds, smallest first, before
// it waits for another item (take with waitON) or for the turn of a newer
// one. The smallest undelivered item is then always held by a worker that
// is not waiting, or about to be taken.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

enum takestep {
  taketaken,  // item and seq hold the next item
  takenone,   // nothing is waiting right now (only without waitON)
  takeended,  // the producer is done and every item was taken, or the run was cancelled
};

template <typename T>
struct orderqueue {
  // At most window items are in and not yet delivered; put waits beyond.
  explicit orderqueue(size_t window) : window(window ? window : 1) {}

  // Puts an item in; false, with nothing put, once the run is cancelled.
  bool put(T item) {
    std::unique_lock<std::mutex> hold(lock);
    room.wait(hold, [&] { return cancelled || nextin - turn < window; });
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

  // Ends the run early: takes give takeended, puts are refused and waits
  // for a turn return at once.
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
  takestep take(T& item, uint64_t& seq, bool waitON) {
    std::unique_lock<std::mutex> hold(lock);
    if (waitON) ready.wait(hold, [&] { return cancelled || closed || !items.empty(); });
    if (cancelled) return takeended;
    if (items.empty()) return closed ? takeended : takenone;
    item = std::move(items.front());
    items.pop_front();
    seq = nexttake++;
    return taketaken;
  }

  // Waits until every item before seq has been delivered; false when the
  // run was cancelled meanwhile.
  bool waitturn(uint64_t seq) {
    std::unique_lock<std::mutex> hold(lock);
    turns.wait(hold, [&] { return cancelled || turn == seq; });
    return !cancelled;
  }

  // Item seq, whose turn it is, has been delivered.
  void passturn(uint64_t seq) {
    std::lock_guard<std::mutex> hold(lock);
    if (turn == seq) turn++;
    turns.notify_all();
    room.notify_one();
  }

 private:
  std::mutex lock;
  std::condition_variable ready, room, turns;
  std::deque<T> items;
  size_t window;
  uint64_t nextin = 0, nexttake = 0, turn = 0;
  bool closed = false, cancelled = false;
};
