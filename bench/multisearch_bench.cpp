// Search alone, no output: every leftmost-first match over the corpus text
// found one search after the other, for each engine path.
//
//   build/obj/bench/multisearch_bench CORPUSDIR [--benchmark_filter=...]
//
// CORPUSDIR holds text.txt and the lists m10.old, m1k.old, m100k.old (and
// their -lo forms) from make_corpus.py. The adversarial case {a...ab (999
// a's), a} over 50 MiB of a's is made in memory. Each case runs 3 times;
// the median is what to quote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mutarm/multisearch.h"
#include "reference/enginepaths.h"

namespace {

std::string readall(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One pattern per line, taken literally (as mutarm /L does).
std::vector<std::string> readlist(const std::string& path) {
  std::vector<std::string> pats;
  std::string all = readall(path);
  for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
    pats.push_back(all.substr(at, nl - at));
  return pats;
}

size_t tablebytes(const automaton& a) {
  if (a.dense)
    return a.d.table.size() * 4 + a.d.narrow.size() * 2 + a.d.narrowrec.size() * 4;
  return a.c.states.size() * sizeof(arraystate);
}

void searchcase(benchmark::State& state, const std::vector<std::string>* pats,
                const std::string* text, searchparams prm) {
  multisearch ms;
  makesearch(ms, *pats, prm);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text->data());
  uint64_t matches = 0;
  for (auto _ : state) {
    searchcursor c;
    matches = 0;
    for (uint64_t from = 0;;) {
      foundmatch m = nextmatch(ms, c, p, 0, text->size(), from);
      if (m.pos == never) break;
      matches++;
      from = m.pos + m.len;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text->size()));
  state.counters["matches"] = double(matches);
  // 0: the prefilter, 1: a dense automaton, 2: a compact one.
  state.counters["engine"] = ms.packedON ? 0 : ms.backward.dense ? 1 : 2;
  state.counters["backMB"] = double(tablebytes(ms.backward)) / 1e6;
}

void buildcase(benchmark::State& state, const std::vector<std::string>* pats) {
  for (auto _ : state) {
    multisearch ms;
    makesearch(ms, *pats);
    benchmark::DoNotOptimize(ms.maxlen);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s CORPUSDIR [benchmark options]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  static std::string text = readall(dir + "/text.txt");
  static std::string aaaa(50 << 20, 'a');
  static std::vector<std::string> adversarial{std::string(999, 'a') + "b", "a"};
  static std::vector<std::vector<std::string>> lists;
  std::vector<benchmark::internal::Benchmark*> registered;
  const char* names[] = {"m10", "m10-lo", "m1k", "m1k-lo", "m100k", "m100k-lo"};
  for (const char* n : names) lists.push_back(readlist(dir + "/" + n + ".old"));
  if (text.empty() || lists[0].empty()) {
    fprintf(stderr, "%s: no corpus in %s\n", argv[0], dir.c_str());
    return 2;
  }

  // The paths of the tests' table at a run's own chunk sizes.
  const searchparams& automatic = enginepathnamed("default").prm;
  struct variant {
    const char* name;
    searchparams prm;
    bool small;  // only for lists of a few dozen patterns
    bool large;  // only where the dense table may fit
  } variants[] = {
      {"auto", automatic, false, false},
      {"dense", enginepathnamed("short keys where the list allows, else dense backward").prm, false,
       true},
      {"compact", enginepathnamed("short keys where the list allows, else compact backward").prm,
       false, false},
      {"packedplain", enginepathnamed("prefilter, plain kernel").prm, true, false}};
  for (size_t k = 0; k < lists.size(); k++) {
    for (const variant& v : variants) {
      if (v.small && lists[k].size() > 100) continue;
      if (v.large && lists[k].size() > 10000) continue;
      registered.push_back(
          benchmark::RegisterBenchmark((std::string("search/") + names[k] + "/" + v.name).c_str(),
                                       searchcase, &lists[k], &text, v.prm));
    }
    registered.push_back(benchmark::RegisterBenchmark((std::string("build/") + names[k]).c_str(),
                                                      buildcase, &lists[k]));
  }
  registered.push_back(benchmark::RegisterBenchmark("search/adversarial50M/auto", searchcase,
                                                    &adversarial, &aaaa, automatic));
  for (auto* b : registered)
    b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
