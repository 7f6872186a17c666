// The steps of mutar's path per match, one at a time, and the whole engine
// from a memory stream:
//
//   build/obj/bench/singlesearch_bench [--benchmark_filter=...]
//
// The text is the corpus file named by MUTAR_BENCH_TEXT (text.txt from
// make_corpus.py) or, without it, 16 MiB of made-up words, with as many
// matches of "ma " per byte as the corpus has (one in about 140 bytes).
// Its CR LF form (every LF written as CR LF) is made in memory. Each case
// runs 5 times; the median is what to quote.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reference/streamrun.h"
#include "common/runopts.h"
#include "common/runstats.h"
#include "engine/outstage.h"
#include "mutar/replace.h"
#include "platform/memstream.h"
#include "platform/platform.h"
#include "simd/bytesearch.h"
#include "simd/textmode.h"

namespace {

std::string readall(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Words of two to nine letters from a fixed generator, "ma" among them as
// often as in the corpus, lines of about 70 bytes.
std::string madetext(size_t n) {
  static const char letters[] = "eeeettaaoiinnsshrdlcumwfgypbvk";
  std::string t;
  t.reserve(n + 16);
  uint64_t x = 20261216;
  auto next = [&x] {
    x = x * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(x >> 33);
  };
  size_t line = 0;
  while (t.size() < n) {
    if (next() % 24 == 0) {
      t += "ma";
    } else {
      for (uint32_t k = 2 + next() % 8; k > 0; k--) t += letters[next() % (sizeof letters - 1)];
    }
    line += 1;
    if (t.size() - line > 70 && next() % 4 == 0) {
      t += '\n';
      line = t.size();
    } else {
      t += ' ';
    }
  }
  t.resize(n);
  return t;
}

const std::string& text() {
  static const std::string t = [] {
    const char* path = getenv("MUTAR_BENCH_TEXT");
    std::string s = path ? readall(path) : std::string();
    return s.empty() ? madetext(16 << 20) : s;
  }();
  return t;
}

const std::string& crlftext() {
  static const std::string t = [] {
    std::string s;
    s.reserve(text().size() * 2);
    for (char c : text()) {
      if (c == '\n') s += '\r';
      s += c;
    }
    return s;
  }();
  return t;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Every match of pat, one findbytes after the other, as the engine asks.
void findall(benchmark::State& state, const std::string* hay, std::string pat) {
  bytefinder f;
  prepfinder(f, bytes(pat), pat.size());
  const unsigned char* p = bytes(*hay);
  const size_t n = hay->size();
  uint64_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (size_t at = 0;;) {
      const unsigned char* hit = findbytes(f, p + at, n - at);
      if (!hit) break;
      matches++;
      at = size_t(hit - p) + pat.size();
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * n));
  state.counters["matches"] = double(matches);
}

// The newlines of each block read, which the window counts.
void newlines(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) benchmark::DoNotOptimize(countbyte(bytes(t), t.size(), '\n', pickkernel()));
  state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
}

// The output of the dense case without the search: the span before each
// match and the replacement, put into the stage, which writes to /dev/null.
void putspans(benchmark::State& state) {
  const std::string& t = text();
  std::vector<size_t> at;
  for (size_t k = t.find("ma "); k != std::string::npos; k = t.find("ma ", k + 3)) at.push_back(k);
  static const unsigned char repl[] = "MA ";
  stream* sink = sopen("/dev/null", "wb");
  for (auto _ : state) {
    outstage out(sink);
    size_t from = 0;
    for (size_t k : at) {
      out.put(bytes(t) + from, k - from);
      out.put(repl, 3);
      from = k + 3;
    }
    out.put(bytes(t) + from, t.size() - from);
    out.flush();
  }
  sclose(sink);
  state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
  state.counters["puts"] = double(2 * at.size() + 1);
}

void compacttext(benchmark::State& state) {
  const std::string& src = crlftext();
  std::string work;
  for (auto _ : state) {
    state.PauseTiming();
    work = src;
    state.ResumeTiming();
    bool ended = false;
    benchmark::DoNotOptimize(textcompact(reinterpret_cast<unsigned char*>(work.data()), work.size(),
                                         ended, pickkernel()));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * src.size()));
}

void expandtext(benchmark::State& state) {
  const std::string& src = text();
  std::vector<unsigned char> dst(2 * src.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(textexpand(bytes(src), src.size(), dst.data(), pickkernel()));
  state.SetBytesProcessed(int64_t(state.iterations() * src.size()));
}

// replrun from a memory stream to /dev/null, with the stream buffers of a
// run without /u. Making and dropping the input stream is not timed.
void engine(benchmark::State& state, const std::string* in, std::string oldpat,
            std::string newpat) {
  runopts o;
  patterns p{oldpat, newpat};
  runstats st;
  stream* sink = sopen("/dev/null", "wb");
  for (auto _ : state) {
    state.PauseTiming();
    stream* src = smemory(*in, 64 * 1024);
    st = runstats{};
    state.ResumeTiming();
    replrun(src, sink, o, p, st, nullptr);
    sflush(sink);
    state.PauseTiming();
    sfree(src);
    state.ResumeTiming();
  }
  sclose(sink);
  state.SetBytesProcessed(int64_t(state.iterations() * in->size()));
  state.counters["matches"] = double(st.numreps);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static const std::string* t = &text();
  static const std::string* crlf = &crlftext();
  std::vector<benchmark::internal::Benchmark*> registered{
      benchmark::RegisterBenchmark("findbytes/dense", findall, t, "ma "),
      benchmark::RegisterBenchmark("findbytes/sparse", findall, t, "zolgrat"),
      benchmark::RegisterBenchmark("findbytes/crlf", findall, crlf, "\r\n"),
      benchmark::RegisterBenchmark("inputwindow/newlines", newlines),
      benchmark::RegisterBenchmark("outstage/putspans", putspans),
      benchmark::RegisterBenchmark("textmode/compact", compacttext),
      benchmark::RegisterBenchmark("textmode/expand", expandtext),
      benchmark::RegisterBenchmark("replrun/dense", engine, t, "ma ", "MA "),
      benchmark::RegisterBenchmark("replrun/sparse", engine, t, "zolgrat", "fan"),
      benchmark::RegisterBenchmark("replrun/crlf", engine, crlf, "\r\n", "\n"),
  };
  for (auto* b : registered)
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
