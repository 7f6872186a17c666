#include "mutar/replace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "simd/bytesearch.h"
#include "common/notation.h"
#include "engine/singlesearch.h"
#include "engine/stepclock.h"
#include "platform/platform.h"

namespace {

// Largest pattern file the set-up takes.
const size_t maxpatfile = 32767;

// Reads a pattern file to its end into bytes: a regular file, or a pipe,
// FIFO, device or /proc file whose length is not known beforehand. More
// than maxpatfile bytes, or a failed read (a directory), gives unread; an
// empty file gives an empty string.
patstatus readpatfile(stream* fs, patfault unread, std::string& bytes) {
  // One byte over the limit, so that a longer file shows.
  bytes.resize(maxpatfile + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    size_t k = sread(fs, reinterpret_cast<unsigned char*>(bytes.data()) + got, bytes.size() - got);
    if (k == 0) break;
    got += k;
  }
  bytes.resize(got);
  if (serror(fs) || got > maxpatfile) return {unread};
  return {};
}

patstatus translate(const char* arg, std::string& bytes) {
  size_t len = strlen(arg);
  bytes.assign(len, '\0');
  size_t count = 0;
  patstatus s = detstr(reinterpret_cast<const unsigned char*>(arg), len,
                       reinterpret_cast<unsigned char*>(bytes.data()), count);
  bytes.resize(count);
  return s;
}

}  // namespace

patstatus getpats(int argc, char** argv, int first, const runopts& o, stream* oldfs, stream* newfs,
                  patterns& p) {
  if (o.patfileON) {
    if (!oldfs) return {patnoold};
    patstatus s = readpatfile(oldfs, patoldunread, p.oldpat);
    if (s.fault != patok) return s;
    // An empty old pattern has no buffer to hold it, as it always had.
    if (p.oldpat.empty()) return {patnomemory};
    if (newfs) return readpatfile(newfs, patnewunread, p.newpat);
    return {};
  }
  if (first >= argc) return {patnotgiven};
  // The new pattern's escapes are checked before the old pattern's length.
  patstatus s = translate(argv[first], p.oldpat);
  if (s.fault == patok && first + 1 < argc) s = translate(argv[first + 1], p.newpat);
  if (s.fault == patok && p.oldpat.empty()) return {patoldempty};
  return s;
}

namespace {

// The one pattern's search, with the one replacement of every match.
struct replaceengine : singlesearch<false> {
  replacement newpat;
  replacement replace(const clockmatch&) const { return newpat; }
};

uint64_t newlines(const std::string& s) { return uint64_t(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

void replrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
             progline* pl, size_t blocksize, const splitparams& split) {
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  singlepattern sp;
  preppattern(sp, bytes(p.oldpat), p.oldpat.size());
  const replacement r{bytes(p.newpat), p.newpat.size(), newlines(p.oldpat), newlines(p.newpat), 0};
  auto run = [&](stream* from, stream* to, runstats& counts, progline* line) {
    replaceengine e{{sp}, r};
    stepclock<replaceengine> clock(e, from, to, o, counts, line, blocksize);
    clock.run();
  };
  splitjob job;
  job.maxlen = sp.patlen;
  job.winners = [&](const unsigned char* b, size_t n, const auto& visit) {
    eachoccurrence(sp, b, n, visit);
  };
  job.runchunk = [&](unsigned, stream* from, stream* to, runstats& counts) {
    run(from, to, counts, nullptr);
  };
  if (!splitrun(in, out, o, pl, job, st, split)) run(in, out, st, pl);
}
