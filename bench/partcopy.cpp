// The floor under a split run's reads and writes: a file copied in N parts
// by N threads, each reading its part by positioned reads into a
// page-aligned block and writing it at its own place in the output, with
// no search at all; N = 1 is one thread's copy, N = 0 a thread for each
// processor the process may use. Prints the median and the least of the
// runs, in milliseconds.
//
//   build-bench/obj/bench/partcopy IN OUT THREADS [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/runbuffers.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace {

struct part {
  stream* in;
  stream* out;
  uint64_t from, to;
  bool ok = true;
};

void copypart(void* arg) {
  part& p = *static_cast<part*>(arg);
  const size_t block = 256 * 1024;
  alignedblock buf(block);
  for (uint64_t at = p.from; at < p.to;) {
    const int64_t k = sreadat(p.in, at, buf.p, size_t(std::min<uint64_t>(block, p.to - at)));
    if (k <= 0 || swriteat(p.out, at, buf.p, size_t(k)) != size_t(k)) {
      p.ok = false;
      return;
    }
    at += uint64_t(k);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s IN OUT THREADS [RUNS]\n", argv[0]);
    return 2;
  }
  platforminit();
  const unsigned threads = atoi(argv[3]) > 0 ? unsigned(atoi(argv[3])) : usablecores();
  const int runs = argc > 4 ? std::max(1, atoi(argv[4])) : 7;
  std::vector<double> ms;
  for (int r = 0; r < runs; r++) {
    // Opening (which empties the output) and closing count, as in a run.
    const auto t0 = std::chrono::steady_clock::now();
    stream* in = sopen(argv[1], "rb");
    stream* out = sopen(argv[2], "wb");
    const int64_t size = in ? spartsize(in) : -1;
    if (size < 0 || !out || swritesapart(out) != 0) {
      fprintf(stderr, "%s: %s must be a regular file, %s one to write\n", argv[0], argv[1],
              argv[2]);
      return 1;
    }
    std::vector<part> parts;
    for (unsigned k = 0; k < threads; k++)
      parts.push_back({in, out, uint64_t(size) * k / threads, uint64_t(size) * (k + 1) / threads});
    std::vector<workerthread*> running;
    for (part& p : parts) running.push_back(startthread(copypart, &p));
    for (workerthread* t : running) jointhread(t);
    for (const part& p : parts)
      if (!p.ok) {
        fprintf(stderr, "%s: a read or write failed\n", argv[0]);
        return 1;
      }
    sendat(out, uint64_t(size));
    sclose(in);
    sclose(out);
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double>(t1 - t0).count() * 1e3);
  }
  std::sort(ms.begin(), ms.end());
  printf("%u threads: median %.1f ms, least %.1f ms\n", threads, ms[ms.size() / 2], ms[0]);
  return 0;
}
