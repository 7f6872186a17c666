// How long a load takes that depends on the one before, by the size of the
// memory it ranges over: the bound of an automaton step whose table misses
// the caches.
//
//   build/obj/bench/latency_bench
//
// A random cycle through the slots of a block of each size (one slot per
// cache line) is followed for a fixed number of steps; the time per step
// is the latency of a load at that size. Sizes span the first- and
// second-level caches, the compact automaton of 100,000 patterns (about
// 9 MB) and far beyond.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

void chase(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) << 10;
  const size_t line = 64 / sizeof(uint64_t);  // slots per cache line
  const size_t slots = bytes / 64;
  std::vector<uint64_t> block(slots * line);
  std::vector<uint64_t> order(slots);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937_64(16));
  for (size_t k = 0; k < slots; k++) block[order[k] * line] = order[(k + 1) % slots] * line;
  const size_t steps = 1 << 22;
  uint64_t at = order[0] * line;
  for (auto _ : state) {
    for (size_t k = 0; k < steps; k++) at = block[at];
    benchmark::DoNotOptimize(at);
  }
  state.counters["seconds_per_load"] = benchmark::Counter(
      double(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(chase)
    ->Arg(32)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(9 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
