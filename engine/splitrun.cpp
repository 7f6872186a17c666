// The threads of a split run. The calling thread plans the chunks, a few
// ahead, and writes their output in input order; the worker threads take
// the planned chunks in order and run the engine over each, reading its
// bytes by positioned reads and gathering its output in memory. A chunk
// whose output outgrows its buffer waits for its turn and then writes
// straight to the stream, so memory stays at a few chunks per thread
// whatever the replacements add, and the chunk whose turn it is never
// waits: the run always moves on.
#include "engine/splitrun.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "common/msg.h"
#include "engine/inputwindow.h"
#include "engine/outstage.h"
#include "platform/platform.h"

namespace {

struct chunkrec {
  uint64_t index = 0;  // place in input order
  uint64_t from = 0, to = never;
  unsigned char* out = nullptr;  // a buffer of the run's cap bytes
  size_t outlen = 0;
  runstats st;
  bool taken = false, done = false;
  bool direct = false;     // its turn came while it ran: the output went straight out
  bool abandoned = false;  // the run stopped while it waited for its turn
  bool readfailed = false, writefailed = false;
  bool shrunk = false;  // the file ended before the chunk's end
};

struct splitstate {
  stream* file;
  stream* out;
  const splitjob& job;
  size_t cap;          // the output a chunk holds before it waits for its turn
  size_t enginebytes;  // what a worker's engine takes for its blocks
  std::mutex m{};
  std::condition_variable cv{};
  // Planned and not yet written, in input order; chunks.front() is chunk
  // number written. A deque keeps every chunk in place while more come.
  std::deque<chunkrec> chunks{};
  uint64_t written = 0;
  uint64_t nexttake = 0;
  bool planned = false;  // the last chunk is in chunks
  bool stop = false;
  // Workers that have asked for their engine's room, and those that had it.
  size_t asked = 0, roomy = 0;
  std::vector<unsigned char*> spare{};  // output buffers to reuse
};

struct sinkcontext {
  splitstate& s;
  chunkrec& c;
};

void putchunk(void* context, const unsigned char* p, size_t n) {
  splitstate& s = static_cast<sinkcontext*>(context)->s;
  chunkrec& c = static_cast<sinkcontext*>(context)->c;
  if (c.abandoned || c.writefailed) return;
  if (!c.direct) {
    if (c.outlen + n <= s.cap) {
      memcpy(c.out + c.outlen, p, n);
      c.outlen += n;
      return;
    }
    {
      std::unique_lock lock(s.m);
      s.cv.wait(lock, [&] { return s.written == c.index || s.stop; });
      if (s.stop) {
        c.abandoned = true;
        return;
      }
    }
    // Every chunk before this one is written, and the writing thread waits
    // for this one: the stream is this thread's until it is done.
    c.direct = true;
    if (c.outlen > 0 && !swrite(s.out, c.out, c.outlen)) c.writefailed = true;
    c.outlen = 0;
  }
  if (!c.writefailed && !swrite(s.out, p, n)) c.writefailed = true;
}

void runone(splitstate& s, chunkrec& c, unsigned slot) {
  stream* in = spart(s.file, c.from, c.to, c.readfailed, c.shrunk);
  sinkcontext k{s, c};
  stream* out = ssink(putchunk, &k);
  s.job.runchunk(slot, in, out, c.st);
  sclose(in);
  sclose(out);
}

struct worker {
  splitstate* s;
  unsigned slot;
};

void work(void* arg) {
  worker& w = *static_cast<worker*>(arg);
  splitstate& s = *w.s;
  stagesprivate();
  // Room for the engine's blocks, taken before any output is written and
  // given back to the engine as its first chunk starts: a worker that
  // cannot have it ends here, and the run goes on with the others.
  void* room = malloc(s.enginebytes);
  std::unique_lock lock(s.m);
  s.asked++;
  if (room) s.roomy++;
  s.cv.notify_all();
  if (!room) return;
  for (;;) {
    s.cv.wait(lock, [&] {
      return s.stop || s.planned || s.nexttake < s.written + s.chunks.size();
    });
    if (s.stop || s.nexttake == s.written + s.chunks.size()) break;
    chunkrec& c = s.chunks[size_t(s.nexttake++ - s.written)];
    c.taken = true;
    lock.unlock();
    free(room);
    room = nullptr;
    runone(s, c, w.slot);
    lock.lock();
    c.done = true;
    s.cv.notify_all();
  }
  lock.unlock();
  free(room);
}

// Stops the workers and waits for them; releases the output buffers.
void endthreads(splitstate& s, std::vector<workerthread*>& running) {
  {
    std::lock_guard lock(s.m);
    s.stop = true;
    s.cv.notify_all();
  }
  for (workerthread* t : running) jointhread(t);
  for (chunkrec& c : s.chunks) free(c.out);
  for (unsigned char* b : s.spare) free(b);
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
  stream* file;
  const splitjob& job;
  uint64_t size, chunk, reach;
  uint64_t from = 0;
  std::vector<unsigned char> window{};

  uint64_t boundary(uint64_t target) {
    uint64_t start = target >= job.maxlen - 1 ? target - (job.maxlen - 1) : 0;
    size_t want = size_t(target + reach + job.maxlen - 1 - start);
    window.resize(want);
    bool failed = false, shrunk = false;
    stream* part = spart(file, start, start + want, failed, shrunk);
    size_t got = 0;
    while (got < want) {
      size_t k = sread(part, window.data() + got, want - got);
      if (k == 0) break;
      got += k;
    }
    sclose(part);
    // A window that cannot be read whole decides nothing; its chunk reads
    // the same bytes and fails or ends there.
    if (failed || got < want) return never;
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

bool splitrun(stream* in, stream* out, const runopts& o, const progline* pl, const splitjob& job,
              runstats& st, const splitparams& prm) {
  if (pl || o.startON || o.endON || o.limitON || o.maxrepsON) return false;
  const int64_t size = spartsize(in);
  const uint64_t chunk = std::max<uint64_t>(prm.chunk, 1);
  if (size <= 0 || uint64_t(size) / std::max<uint64_t>(prm.fewest, 1) < chunk) return false;
  const uint64_t reach = prm.reach ? prm.reach : std::max<uint64_t>(4096, 4 * job.maxlen);
  // Patterns too long for the chunks leave no room for boundaries.
  if (!prm.reach && 2 * (reach + job.maxlen) > chunk) return false;
  unsigned threads = prm.threads ? prm.threads : usablecores();
  if (!prm.threads && threads < 2) return false;
  if (!prm.threadsON) threads = 0;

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
  // of a block, with room to spare.
  splitstate s{in, out, job, size_t(2 * chunk), (size_t(2) << 20) + 12 * job.maxlen};
  std::vector<worker> workers(threads);
  std::vector<workerthread*> running;
  for (unsigned k = 0; k < threads; k++) {
    workers[k] = {&s, k};
    workerthread* t = startthread(work, &workers[k]);
    if (!t) break;
    running.push_back(t);
  }
  {
    std::unique_lock lock(s.m);
    s.cv.wait(lock, [&] { return s.asked == running.size(); });
  }
  // Three chunks per thread: one running, and room for two more done or
  // waiting while the writing thread waits for its turn on a busy machine.
  const size_t ahead = 3;
  size_t window = threads ? ahead * s.roomy : 1;
  s.spare.reserve(window);
  while (s.spare.size() < window) {
    unsigned char* b = static_cast<unsigned char*>(malloc(s.cap));
    if (!b) break;
    s.spare.push_back(b);
  }
  window = s.spare.size();
  if (window == 0) {
    endthreads(s, running);
    return false;
  }

  planner plan{in, job, uint64_t(size), chunk, reach};
  bool failed = false;
  std::unique_lock lock(s.m);
  for (;;) {
    while (!s.planned && s.chunks.size() < window) {
      lock.unlock();
      chunkrec c = plan.next();
      lock.lock();
      c.index = s.written + s.chunks.size();
      c.out = s.spare.back();
      s.spare.pop_back();
      s.planned = c.to == never;
      s.chunks.push_back(std::move(c));
      s.cv.notify_all();
    }
    if (s.chunks.empty()) break;
    chunkrec& c = s.chunks.front();
    if (threads == 0) {
      c.taken = true;
      s.nexttake++;
      lock.unlock();
      runone(s, c, 0);
      lock.lock();
      c.done = true;
    }
    s.cv.wait(lock, [&] { return c.done; });
    lock.unlock();
    bool ok = !c.readfailed && !c.writefailed && (c.outlen == 0 || swrite(out, c.out, c.outlen));
    if (ok) addstats(st, c.st);
    lock.lock();
    if (!ok) {
      failed = true;
      break;
    }
    // The file shrank under the run: this chunk ended where one pass would
    // have ended, and the chunks after it, which may have read their bytes
    // before the file shrank, are left unwritten.
    if (c.shrunk) break;
    c.outlen = 0;
    s.spare.push_back(c.out);
    s.chunks.pop_front();
    s.written++;
    s.cv.notify_all();
  }
  lock.unlock();
  endthreads(s, running);
  if (failed) ioabort();
  return true;
}
