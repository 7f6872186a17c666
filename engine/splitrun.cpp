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
// the first failure; at a failure, or where the source shrank, it stops
// the threads and makes the output end where the chunk's good bytes end,
// so that no later chunk's bytes stay behind them, as one pass would have
// left it.
//
// Each thread keeps the blocks its runs read into and stage their output
// in from one chunk to the next; an output buffer is taken when a thread
// takes a chunk and given back, last out first in, as soon as the chunk is
// out, so that few buffers have their pages touched. A wait is on the
// condition it waits for: a worker for a chunk to take, the calling thread
// for the chunk it takes next (or the workers' room), a chunk for its turn
// or place; one planned chunk wakes one worker.
#include "engine/splitrun.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "engine/position.h"
#include "platform/threads.h"

namespace {

struct chunkrec {
  uint64_t index = 0;  // place in input order
  uint64_t from = 0, to = never;
  unsigned char* out = nullptr;  // a buffer of the run's cap bytes, while the chunk has one
  size_t outlen = 0;
  runstats st;
  bool taken = false, done = false;
  bool direct = false;     // its turn came while it ran: the output went straight out
  bool abandoned = false;  // the run stopped while it waited for its turn
  bool writefailed = false;
  bool shrunk = false;  // the source ended before the chunk's end
  runstatus status{};   // the engine's over the chunk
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
  size_t cap;          // the output a chunk holds before it waits for its turn
  size_t enginebytes;  // what a worker's engine takes for its blocks; 0: taken as it comes
  std::mutex m{};
  std::condition_variable work{};  // a chunk to take, or the end
  std::condition_variable done{};  // the chunk written next is done, or a worker has its room
  std::condition_variable turn{};  // the chunks written (or placed) so far have grown
  // Planned and not yet written, in input order; chunks.front() is chunk
  // number written. A deque keeps every chunk in place while more come.
  std::deque<chunkrec> chunks{};
  uint64_t written = 0;
  uint64_t nexttake = 0;
  bool planned = false;  // the last chunk is in chunks
  bool stop = false;
  // Workers that have asked for their engine's room, and those that had it.
  size_t asked = 0, roomy = 0;
  std::vector<unsigned char*> spare{};  // output buffers to reuse, the last given back first
  // Apart: chunks before placing are all done and placed; the first of
  // them begins at where placeend says.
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
  s.spare.push_back(c.out);
  c.out = nullptr;
  c.outlen = 0;
}

// Takes a spare output buffer for c; under the lock. There is one: no more
// chunks are planned than there are buffers.
void takebuffer(splitstate& s, chunkrec& c) {
  c.out = s.spare.back();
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
    c.length = c.sent + c.outlen;
    s.placeend = c.at + c.length;
    if (c.outlen == 0 || c.status.fault != runok || c.writefailed) {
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
    if (!sendout(s, *c, c->out, c->outlen)) c->writefailed = true;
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
    if (c.outlen + n <= s.cap) {
      memcpy(c.out + c.outlen, p, n);
      c.outlen += n;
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
    if (c.outlen > 0 && !sendout(s, c, c.out, c.outlen)) c.writefailed = true;
    c.outlen = 0;
  }
  if (!c.writefailed && !sendout(s, c, p, n)) c.writefailed = true;
  return !c.writefailed;
}

// Bytes [at, to) of a source whose parts read apart (to never: through its
// end as it is when read).
struct partinput {
  const bytesource& file;
  uint64_t at, to;
  bool& shrunk;
};

int64_t readpart(void* context, unsigned char* p, size_t n) {
  partinput& r = *static_cast<partinput*>(context);
  if (r.at >= r.to || r.shrunk) return 0;
  if (n > r.to - r.at) n = size_t(r.to - r.at);
  int64_t k = r.file.readat(r.file.context, r.at, p, n);
  if (k > 0) r.at += uint64_t(k);
  // Nothing read before a planned end: the source has shrunk since its
  // length was taken.
  if (k == 0 && r.to != never) r.shrunk = true;
  return k;
}

void runone(splitstate& s, chunkrec& c, unsigned slot, runbuffers& keep) {
  partinput part{s.file, c.from, c.to, c.shrunk};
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
  // Room for the engine's blocks, taken before any output is written and
  // given back to the engine as its first chunk starts: a worker that
  // cannot have it ends here, and the run goes on with the others.
  void* room = s.enginebytes ? malloc(s.enginebytes) : nullptr;
  const bool had = room || !s.enginebytes;
  std::unique_lock lock(s.m);
  s.asked++;
  if (had) s.roomy++;
  s.done.notify_all();
  if (!had) return;
  for (;;) {
    s.work.wait(lock,
                [&] { return s.stop || s.planned || s.nexttake < s.written + s.chunks.size(); });
    if (s.stop || s.nexttake == s.written + s.chunks.size()) break;
    chunkrec& c = s.chunks[size_t(s.nexttake++ - s.written)];
    c.taken = true;
    takebuffer(s, c);
    lock.unlock();
    free(room);
    room = nullptr;
    runone(s, c, w.slot, w.keep);
    lock.lock();
    finishchunk(s, c, lock);
  }
  lock.unlock();
  free(room);
}

// The workers of a run and the output buffers, released however the run
// ends, an allocation that throws on the calling thread included: the
// workers wait on the state, which must outlive them.
struct workforce {
  splitstate& s;
  std::vector<workerthread*> running{};

  ~workforce() {
    {
      std::lock_guard lock(s.m);
      s.stop = true;
      s.work.notify_all();
      s.turn.notify_all();
    }
    for (workerthread* t : running) jointhread(t);
    for (chunkrec& c : s.chunks) free(c.out);
    for (unsigned char* b : s.spare) free(b);
  }
};

// A run's counters from those of its chunks: every count is a sum, but the
// line counts start at 1 once a byte is read (where they are counted at
// all), so each chunk after the first adds its count less 1.
void addstats(runstats& a, const runstats& b) {
  if (b.bytesread == 0) return;
  a.bytesread += b.bytesread;
  a.byteswritten += b.byteswritten;
  const uint64_t one = a.linesread == 0 ? 0 : 1;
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
    // the same bytes and fails or ends there.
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

  // Everything the run takes beyond one pass is had before any output is
  // written, each part without the out-of-memory failure: the job's records
  // for each thread, the threads with their stacks and their engines' room,
  // and the chunks' output buffers. Where less can be had the run takes
  // fewer threads; where none, it is one pass, as on one processor.
  const unsigned want = std::max(threads, 1u);
  const unsigned slots = job.prepare ? job.prepare(want) : want;
  if (slots == 0) return false;
  threads = std::min(threads, slots);
  // The engine's input window and output stage, and the search's records
  // of a block, with room to spare; taken ahead only where an allocation
  // can fail at all, as the wait for every worker's room costs a run about
  // a millisecond. The state is on the heap, as the stack below here is
  // what the first thread's start takes most of.
  const size_t enginebytes = memorybounded() ? (size_t(2) << 20) + 12 * job.maxlen : 0;
  std::unique_ptr<splitstate> state(new splitstate{in, out, job, size_t(2 * chunk), enginebytes});
  splitstate& s = *state;
  std::vector<worker> workers(std::max(threads, 1u));
  if (!enginebytes && threads > 0) growheapsbroadly();
  workforce crew{s};
  crew.running.reserve(threads);
  for (unsigned k = 0; k < threads; k++) {
    workers[k].s = &s;
    workers[k].slot = k;
    workerthread* t = startthread(work, &workers[k]);
    if (!t) break;
    crew.running.push_back(t);
  }
  size_t working = crew.running.size();
  if (enginebytes) {
    std::unique_lock lock(s.m);
    s.done.wait(lock, [&] { return s.asked == crew.running.size(); });
    working = s.roomy;
  }
  // Apart where the sink allows it and there are threads to write.
  const int64_t origin =
      working > 0 && out.tell && out.writeat && out.endat ? out.tell(out.context) : -1;
  s.apart = origin >= 0;
  s.placeend = s.apart ? uint64_t(origin) : 0;
  // Chunks planned per thread, each with its output buffer: one running,
  // and room for one more done while it waits for its place (apart, a
  // chunk goes out as soon as those before it are done), or for two while
  // the writing thread waits for its turn on a busy machine (in order).
  // A chunk that waits keeps its buffer, so on a busy machine all of them
  // are used, and each costs its pages' first touches.
  const size_t ahead = s.apart ? 2 : 3;
  size_t window = threads ? ahead * working : 1;
  s.spare.reserve(window);
  while (s.spare.size() < window) {
    unsigned char* b = static_cast<unsigned char*>(malloc(s.cap));
    if (!b) break;
    s.spare.push_back(b);
  }
  window = s.spare.size();
  if (window == 0) return false;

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
    if (threads == 0) {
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
    if (!s.apart && c.status.fault == runok && !c.writefailed && c.outlen > 0 &&
        !writeout(out, c.out, c.outlen))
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
    if (s.apart) goodend = c.at + c.length;
    // The source shrank under the run: this chunk ended where one pass
    // would have ended, and the chunks after it, which may have read their
    // bytes before the source shrank, are left unwritten (apart, cut off).
    if (c.shrunk) break;
    if (!s.apart) giveback(s, c);
    s.chunks.pop_front();
    s.written++;
    s.turn.notify_all();
  }
  lock.unlock();
  // Past the good bytes nothing stays, and the sink's place is their end;
  // the threads are stopped first, so that no later chunk is writing.
  if (s.apart) {
    {
      std::lock_guard stopped(s.m);
      s.stop = true;
      s.work.notify_all();
      s.turn.notify_all();
    }
    for (workerthread* t : crew.running) jointhread(t);
    crew.running.clear();
    if (!out.endat(out.context, goodend) && status.fault == runok) status = {runwritefailed};
  }
  return true;
}
