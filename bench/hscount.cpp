// A peer's floor for the dense paths: Hyperscan's stream scan over the
// input in 256 KiB reads, literal patterns, a callback that only counts
// the matches (every end, overlapping ones included: less work than a
// replacement, which has to choose among them and write the output).
// Prints the median and the least of the runs in milliseconds, and the
// count. Built with -DMUTAR_HYPERSCAN=ON (Debian's libhyperscan-dev); never
// part of the tests or of CI.
//
//   build-bench/obj/bench/hscount (LISTFILE | --hex HEX) INPUT [RUNS]
//
// LISTFILE holds one pattern a line, as mutarm /L reads them; HEX is one
// pattern as the corpus's cases.env gives it.
#include <hs/hs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readall(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

int count(unsigned, unsigned long long, unsigned long long, unsigned, void* context) {
  ++*static_cast<unsigned long long*>(context);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hex = argc > 1 && std::string(argv[1]) == "--hex";
  const int in = hex ? 3 : 2;
  if (argc < in + 1) {
    fprintf(stderr, "usage: %s (LISTFILE | --hex HEX) INPUT [RUNS]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> pats;
  if (hex) {
    pats.push_back(unhex(argv[2]));
  } else {
    std::string all = readall(argv[1]);
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
      if (nl > at) pats.push_back(all.substr(at, nl - at));
  }
  std::vector<const char*> exprs;
  std::vector<unsigned> flags, ids;
  std::vector<size_t> lens;
  for (size_t i = 0; i < pats.size(); i++) {
    exprs.push_back(pats[i].data());
    flags.push_back(0);
    ids.push_back(unsigned(i));
    lens.push_back(pats[i].size());
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* err = nullptr;
  if (hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(),
                           unsigned(pats.size()), HS_MODE_STREAM, nullptr, &db,
                           &err) != HS_SUCCESS) {
    fprintf(stderr, "%s: %s\n", argv[0], err->message);
    return 1;
  }
  hs_scratch_t* scratch = nullptr;
  hs_alloc_scratch(db, &scratch);
  const int runs = argc > in + 1 ? std::max(1, atoi(argv[in + 1])) : 7;
  std::vector<double> ms;
  unsigned long long matches = 0;
  std::vector<char> block(256 * 1024);
  for (int r = 0; r < runs; r++) {
    const auto t0 = std::chrono::steady_clock::now();
    FILE* f = fopen(argv[in], "rb");
    if (!f) {
      fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[in]);
      return 1;
    }
    setvbuf(f, nullptr, _IONBF, 0);
    hs_stream_t* st = nullptr;
    hs_open_stream(db, 0, &st);
    matches = 0;
    for (size_t k; (k = fread(block.data(), 1, block.size(), f)) > 0;)
      hs_scan_stream(st, block.data(), unsigned(k), 0, scratch, count, &matches);
    hs_close_stream(st, scratch, count, &matches);
    fclose(f);
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double>(t1 - t0).count() * 1e3);
  }
  std::sort(ms.begin(), ms.end());
  printf("%zu patterns: median %.1f ms, least %.1f ms, %llu matches\n", pats.size(),
         ms[ms.size() / 2], ms[0], matches);
  hs_free_scratch(scratch);
  hs_free_database(db);
  return 0;
}
