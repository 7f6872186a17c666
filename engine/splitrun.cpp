// The threads of a split run. The calling thread plans the chunks, a few
// ahead, and writes their output in input order; the worker threads take
// the planned chunks in order and run the engine over each, reading its
// bytes by positioned reads and gathering its output in memory. A chunk
// whose output outgrows its buffer waits for its turn and then writes
// straight to the stream, so memory stays at a few chunks per thread
// whatever the replacements add, and the chunk whose turn it is never
// waits: the run always moves on.
//
// Where the output writes apart (a regular file, bytesink::writeat), each
// chunk's output goes to its own place instead, from the thread that ran
// it, as soon as the chunks before it are done: their lengths make its
// place (a running sum, kept under the run's lock as chunks finish). A
// chunk that outgrows its buffer waits for its place, not for its turn.
// The calling thread still takes the chunks in order, for the counters and
// the first failure; at a failure it stops the threads and makes the
// output end where the failed chunk's good bytes end, so that no later
// chunk's bytes stay behind it, as one pass would have left it.
//
// Each thread keeps the blocks its runs read into and stage their output
// in from one chunk to the next, and so does each output buffer: a run
// touches their pages once. A wait is on the condition it waits for: a
// worker for a chunk to take, the calling thread for the chunk it writes
// next, a chunk for its turn (or place); one planned chunk wakes one
// worker.
#include "engine/splitrun.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "engine/position.h"
#include "platform/threads.h"

namespace {

struct chunkrec {
  uint64_t index = 0;  // place in input order
  uint64_t from = 0, to = never;
  std::vector<unsigned char> out;
  runstats st;
  bool taken = false, done = false;
  bool direct = false;     // its turn came while it ran: the output went straight out
  bool abandoned = false;  // the run stopped while it waited for its turn
  bool writefailed = false;
  runstatus status{};  // the engine's over the chunk
  // Apart: where its output begins, known once every chunk before it is
  // done; the bytes it wrote there itself (direct), and all of its bytes
  // once it is done; whether every byte of it is out, and whether a thread
  // is writing its buffer now.
  uint64_t at = never;
  uint64_t sent = 0, length = 0;
  bool flushed = false, writing = false;
};

struct splitstate {
  const bytesource& file;
  const bytesink& out;
  const splitjob& job;
  size_t cap;  // the output a chunk holds before it waits for its turn
  std::mutex m;
  std::condition_variable work;  // a chunk to take, or the end
  std::condition_variable done;  // the chunk written next is done
  std::condition_variable turn;  // the chunks written so far have grown
  // Planned and not yet written, in input order; chunks.front() is chunk
  // number written. A deque keeps every chunk in place while more come.
  std::deque<chunkrec> chunks;
  uint64_t written = 0;
  uint64_t nexttake = 0;
  bool planned = false;  // the last chunk is in chunks
  bool stop = false;
  // Output buffers to reuse, the last one given back first: a chunk takes
  // one when a thread takes it, and gives it back as soon as its output is
  // out, so that few buffers have their pages touched.
  std::vector<std::vector<unsigned char>> spare;
  // Apart: chunks before placing are all done and placed; the first of
  // them begins at where it ends.
  bool apart = false;
  uint64_t placing = 0;
  uint64_t placeend = 0;
};

struct sinkcontext {
  splitstate& s;
  chunkrec& c;
};

bool writeout(const bytesink& out, const unsigned char* p, size_t n) {
  return out.write(out.context, p, n);
}

// Writes bytes of chunk c straight out: in order, or at its place.
bool sendout(splitstate& s, chunkrec& c, const unsigned char* p, size_t n) {
  if (!s.apart) return writeout(s.out, p, n);
  const size_t k = s.out.writeat(s.out.context, c.at + c.sent, p, n);
  c.sent += k;
  return k == n;
}

// Puts c's output buffer back among the spare ones; under the lock.
void giveback(splitstate& s, chunkrec& c) {
  c.out.clear();
  s.spare.push_back(std::move(c.out));
}

// Takes a spare output buffer for c; under the lock.
void takebuffer(splitstate& s, chunkrec& c) {
  c.out = std::move(s.spare.back());
  s.spare.pop_back();
}

// Gives places to the chunks whose predecessors are all done, and lists
// those of them that are done and have output waiting in their buffers,
// for the caller to write; wakes a chunk that waits for its place. Under
// the lock. A failed chunk's buffer never goes out, as in order.
void place(splitstate& s, std::vector<chunkrec*>& ready) {
  while (s.placing < s.written + s.chunks.size()) {
    chunkrec& c = s.chunks[size_t(s.placing - s.written)];
    if (c.at == never) {
      c.at = s.placeend;
      s.turn.notify_all();
    }
    if (!c.done) return;
    c.length = c.sent + c.out.size();
    s.placeend = c.at + c.length;
    if (c.out.empty() || c.status.fault != runok || c.writefailed) {
      c.flushed = true;
      giveback(s, c);
      if (c.index == s.written) s.done.notify_one();
    } else {
      c.writing = true;
      ready.push_back(&c);
    }
    s.placing++;
  }
}

// Writes the buffers of the chunks place listed, each at its place, and
// marks them out; takes the lock itself.
void writeplaced(splitstate& s, std::vector<chunkrec*>& ready, std::unique_lock<std::mutex>& lock) {
  if (ready.empty()) return;
  lock.unlock();
  for (chunkrec* c : ready)
    if (!sendout(s, *c, c->out.data(), c->out.size())) c->writefailed = true;
  lock.lock();
  for (chunkrec* c : ready) {
    c->writing = false;
    c->flushed = true;
    giveback(s, *c);
    if (c->index == s.written) s.done.notify_one();
  }
  ready.clear();
}

// A chunk's sink: false once the chunk's output cannot go anywhere, which
// stops its engine.
bool putchunk(void* context, const unsigned char* p, size_t n) {
  splitstate& s = static_cast<sinkcontext*>(context)->s;
  chunkrec& c = static_cast<sinkcontext*>(context)->c;
  if (c.abandoned || c.writefailed) return false;
  if (!c.direct) {
    if (c.out.size() + n <= s.cap) {
      c.out.insert(c.out.end(), p, p + n);
      return true;
    }
    {
      std::unique_lock lock(s.m);
      s.turn.wait(lock, [&] { return (s.apart ? c.at != never : s.written == c.index) || s.stop; });
      if (s.stop) {
        c.abandoned = true;
        return false;
      }
    }
    // In order: every chunk before this one is written, and the writing
    // thread waits for this one, so the sink is this thread's until it is
    // done. Apart: the chunks before it are done, and no chunk after it
    // has a place until it is.
    c.direct = true;
    if (!c.out.empty() && !sendout(s, c, c.out.data(), c.out.size())) c.writefailed = true;
    c.out.clear();
  }
  if (!c.writefailed && !sendout(s, c, p, n)) c.writefailed = true;
  return !c.writefailed;
}

// Bytes [at, to) of a source whose parts read apart.
struct partinput {
  const bytesource& file;
  uint64_t at, to;
};

int64_t readpart(void* context, unsigned char* p, size_t n) {
  partinput& r = *static_cast<partinput*>(context);
  if (r.at >= r.to) return 0;
  if (n > r.to - r.at) n = size_t(r.to - r.at);
  int64_t k = r.file.readat(r.file.context, r.at, p, n);
  if (k > 0) r.at += uint64_t(k);
  return k;
}

void runone(splitstate& s, chunkrec& c, unsigned slot, runbuffers& keep) {
  partinput part{s.file, c.from, c.to};
  bytesource in;
  in.context = &part;
  in.read = readpart;
  sinkcontext k{s, c};
  bytesink out{&k, putchunk};
  // A chunk that cannot have its memory fails alone; the run reports it
  // in its turn.
  try {
    c.status = s.job.runchunk(slot, in, out, c.st, keep);
  } catch (const std::bad_alloc&) {
    c.status = {runnomemory};
  }
}

struct worker {
  splitstate* s;
  unsigned slot;
  runbuffers keep{};
};

// Marks c done; apart, writes what that gives a place to. Once the lock
// has been let go, c may be gone: the calling thread takes a chunk away as
// soon as it is out.
void finishchunk(splitstate& s, chunkrec& c, std::unique_lock<std::mutex>& lock) {
  c.done = true;
  if (!s.apart) {
    if (c.index == s.written) s.done.notify_one();
    return;
  }
  std::vector<chunkrec*> ready;
  place(s, ready);
  writeplaced(s, ready, lock);
}

void work(void* arg) {
  worker& w = *static_cast<worker*>(arg);
  splitstate& s = *w.s;
  std::unique_lock lock(s.m);
  for (;;) {
    s.work.wait(lock,
                [&] { return s.stop || s.planned || s.nexttake < s.written + s.chunks.size(); });
    if (s.stop || s.nexttake == s.written + s.chunks.size()) break;
    chunkrec& c = s.chunks[size_t(s.nexttake++ - s.written)];
    c.taken = true;
    takebuffer(s, c);
    lock.unlock();
    runone(s, c, w.slot, w.keep);
    lock.lock();
    finishchunk(s, c, lock);
  }
}

// A run's counters from those of its chunks: every count is a sum, but the
// line counts start at 1 once a byte is read, so each chunk after the
// first adds its count less 1.
void addstats(runstats& a, const runstats& b) {
  if (b.bytesread == 0) return;
  const uint64_t one = a.bytesread == 0 ? 0 : 1;
  a.bytesread += b.bytesread;
  a.byteswritten += b.byteswritten;
  a.linesread += b.linesread - one;
  a.lineswritten += b.lineswritten - one;
  a.numreps += b.numreps;
  a.numcycles += b.numcycles;
}

// Plans the chunks one after the other: each ends at the first boundary
// found within reach of its target, a chunk past its start; where no
// boundary is found it takes the next target too.
struct planner {
  const bytesource& file;
  const splitjob& job;
  uint64_t size, chunk, reach;
  uint64_t from = 0;
  std::vector<unsigned char> window{};

  uint64_t boundary(uint64_t target) {
    uint64_t start = target >= job.maxlen - 1 ? target - (job.maxlen - 1) : 0;
    size_t want = size_t(target + reach + job.maxlen - 1 - start);
    window.resize(want);
    size_t got = 0;
    while (got < want) {
      int64_t k = file.readat(file.context, start + got, window.data() + got, want - got);
      if (k <= 0) break;
      got += size_t(k);
    }
    // A window that cannot be read whole decides nothing; its chunk reads
    // the same bytes and fails there.
    if (got < want) return never;
    return splitpoint(window.data(), got, start, target, reach, job.winners);
  }

  // The next chunk, its end never for the last one.
  chunkrec next() {
    chunkrec c;
    c.from = from;
    for (uint64_t target = from + chunk;; target += chunk) {
      if (target + std::max(chunk, reach + job.maxlen) > size) return c;
      uint64_t b = boundary(target);
      if (b != never) {
        c.to = from = b;
        return c;
      }
    }
  }
};

}  // namespace

bool splitrun(const bytesource& in, const bytesink& out, const engineopts& o,
              const splitjob& job, runstats& st, runstatus& status) {
  if (!cansplit(o) || !in.length || !in.readat) return false;
  const splitparams& prm = o.split;
  const int64_t size = in.length(in.context);
  unsigned threads = prm.threads ? prm.threads : usablecores();
  if (!prm.threads && threads < 2) return false;
  if (!prm.threadsON) threads = 0;
  // At least 8 chunks a thread where the input allows (the last ones of a
  // few large chunks leave threads idle), but no fewer bytes than a chunk
  // of 64 KiB would have, or than a smaller chunk asked for.
  uint64_t chunk = std::max<uint64_t>(prm.chunk, 1);
  if (size > 0 && threads > 0)
    chunk = std::max(std::min(chunk, uint64_t(size) / (8 * uint64_t(threads))),
                     std::min<uint64_t>(chunk, 64 << 10));
  if (size <= 0 || uint64_t(size) / std::max<uint64_t>(prm.fewest, 1) < chunk) return false;
  const uint64_t reach = prm.reach ? prm.reach : std::max<uint64_t>(4096, 4 * job.maxlen);
  // Patterns too long for the chunks leave no room for boundaries.
  if (!prm.reach && 2 * (reach + job.maxlen) > chunk) return false;

  // Three chunks per thread: one running, and room for two more done or
  // waiting while the writing thread waits for its turn on a busy machine.
  const size_t ahead = 3;
  const size_t inflight = threads ? ahead * size_t(threads) : 1;
  splitstate s{in, out, job, size_t(2 * chunk), {}, {}, {}, {}, {}, 0, 0, false, false, {}};
  // The threads' buffers and engine blocks, asked for without the
  // out-of-memory failure first: a run that cannot have them is one pass.
  if (threads > 0) {
    const size_t enginebytes = 2 << 20;
    void* room = malloc(inflight * s.cap + threads * enginebytes);
    if (!room) return false;
    free(room);
  }
  if (job.prepare && !job.prepare(std::max(threads, 1u))) return false;
  std::vector<worker> workers(std::max(threads, 1u));
  std::vector<workerthread*> running;
  for (unsigned k = 0; k < threads; k++) {
    workers[k].s = &s;
    workers[k].slot = k;
    workerthread* t = startthread(work, &workers[k]);
    if (!t) break;
    running.push_back(t);
  }
  // Not one thread: the run is one pass, as it would be on one processor.
  if (threads > 0 && running.empty()) return false;
  const size_t window = running.empty() ? 1 : ahead * running.size();
  for (size_t k = 0; k < window; k++) {
    s.spare.emplace_back();
    s.spare.back().reserve(s.cap);
  }

  // Apart where the sink allows it and there are threads to write.
  const int64_t origin =
      !running.empty() && out.tell && out.writeat && out.endat ? out.tell(out.context) : -1;
  s.apart = origin >= 0;
  s.placeend = s.apart ? uint64_t(origin) : 0;
  planner plan{in, job, uint64_t(size), chunk, reach};
  status = {};
  uint64_t goodend = s.placeend;  // apart: where the output written so far in order ends
  std::vector<chunkrec*> ready;
  std::unique_lock lock(s.m);
  for (;;) {
    while (!s.planned && s.chunks.size() < window) {
      lock.unlock();
      chunkrec c = plan.next();
      lock.lock();
      c.index = s.written + s.chunks.size();
      s.planned = c.to == never;
      s.chunks.push_back(std::move(c));
      if (s.apart) place(s, ready);
      s.work.notify_one();
    }
    writeplaced(s, ready, lock);
    if (s.chunks.empty()) break;
    chunkrec& c = s.chunks.front();
    if (running.empty()) {
      c.taken = true;
      s.nexttake++;
      takebuffer(s, c);
      lock.unlock();
      runone(s, c, 0, workers[0].keep);
      lock.lock();
      c.done = true;
    }
    s.done.wait(lock, [&] { return c.done && (!s.apart || c.flushed); });
    lock.unlock();
    if (!s.apart && c.status.fault == runok && !c.writefailed && !c.out.empty() &&
        !writeout(out, c.out.data(), c.out.size()))
      c.writefailed = true;
    if (c.writefailed && c.status.fault == runok) c.status = {runwritefailed};
    if (c.status.fault == runok) addstats(st, c.st);
    lock.lock();
    if (c.status.fault != runok) {
      status = std::move(c.status);
      // What one pass would have written: the chunks before this one, and
      // what this one sent itself before it failed.
      if (s.apart) goodend = c.at + c.sent;
      break;
    }
    if (s.apart)
      goodend = c.at + c.length;
    else
      giveback(s, c);
    s.chunks.pop_front();
    s.written++;
    s.turn.notify_all();
  }
  s.stop = true;
  s.work.notify_all();
  s.turn.notify_all();
  lock.unlock();
  for (workerthread* t : running) jointhread(t);
  // Past the good bytes nothing stays, and the sink's place is their end.
  if (s.apart && !out.endat(out.context, goodend) && status.fault == runok)
    status = {runwritefailed};
  return true;
}
