#include "mutar/replace.h"

#include <algorithm>

#include "engine/splitrun.h"
#include "simd/bytesearch.h"

namespace {

// The one pattern's search, with the one replacement of every match.
struct replaceengine : singlesearch<true> {
  const replacement& newpat;
  const replacement& replace(const clockmatch&) const { return newpat; }
};

uint64_t newlines(std::string_view s) { return uint64_t(std::count(s.begin(), s.end(), '\n')); }

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Out of line: the clock is large, and replrun's frame, which a split run
// starts its threads from, would carry it (the programs run under stacks
// of 16 KiB).
[[gnu::noinline]] runstatus runclock(const bytesource& in, const bytesink& out, const engineopts& o,
                                     const onepattern& p, runstats& st) {
  replaceengine e{{p.search}, p.news};
  stepclock<replaceengine> clock(e, in, out, o, st);
  return clock.run();
}

}  // namespace

void prepone(onepattern& p, std::string_view oldpat, std::string_view newpat) {
  p.oldpat = oldpat;
  p.newpat = newpat;
  preppattern(p.search, bytes(p.oldpat), p.oldpat.size());
  // The scans inside a match past its first byte: where that byte comes
  // again.
  uint64_t inner = uint64_t(std::count(p.oldpat.begin() + 1, p.oldpat.end(), p.oldpat[0]));
  p.news = {bytes(p.newpat), p.newpat.size(), newlines(p.oldpat), newlines(p.newpat), inner};
}

runstatus replrun(const bytesource& in, const bytesink& out, const engineopts& o,
                  const onepattern& p, runstats& st) {
  splitjob job;
  job.maxlen = p.search.patlen;
  job.winners = [&](const unsigned char* b, size_t n, const auto& visit) {
    eachoccurrence(p.search, b, n, visit);
  };
  job.runchunk = [&](unsigned, const bytesource& from, const bytesink& to, runstats& counts) {
    return runclock(from, to, o, p, counts);
  };
  runstatus status;
  if (splitrun(in, out, o, job, st, status)) return status;
  return runclock(in, out, o, p, st);
}

steppedrun steppedone(const bytesource& in, const bytesink& out, const engineopts& o,
                      const onepattern& p, runstats& st) {
  auto e = std::make_shared<replaceengine>(replaceengine{{p.search}, p.news});
  return steppedclock(e, *e, in, out, o, st);
}
