#include "mutar/replace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bytesearch.h"
#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/notation.h"
#include "common/stepclock.h"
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
    if (!oldfs) fail(EXIT_BADVALUE, "No old pattern: /R needs /O.\n");
    patstatus s = readpatfile(oldfs, patoldunread, p.oldpat);
    if (s.fault != patok) return s;
    // An empty old pattern has no buffer to hold it, as it always had.
    if (p.oldpat.empty()) return {patnomemory};
    if (newfs) return readpatfile(newfs, patnewunread, p.newpat);
    return {};
  }
  if (first >= argc) fail(EXIT_BADVALUE, "No old pattern given.\n");
  // The new pattern's escapes are checked before the old pattern's length.
  patstatus s = translate(argv[first], p.oldpat);
  if (s.fault == patok && first + 1 < argc) s = translate(argv[first + 1], p.newpat);
  if (s.fault == patok && p.oldpat.empty()) fail(EXIT_BADVALUE, "The old pattern is empty.\n");
  return s;
}

// The single-pattern engine gives the step clock (common/stepclock.h) its
// matches and look-ahead depths. Matches are found with findbytes over the
// buffered input. A failed attempt at q reads through q + k(q), k(q) the
// length of the longest prefix of the pattern that starts at q; the clock
// asks for it only within a threshold's reach, and gets it for a whole
// window at once from a Z-function pass against the pattern, linear in the
// window.
namespace {

struct singlesearch {
  static constexpr bool countsscans = false;
  const unsigned char* pat;
  size_t patlen;
  replacement newpat;
  size_t maxlen = patlen;
  bytefinder finder{};
  std::vector<uint32_t> zpat{};  // zpat[i]: longest prefix of pat starting at pat[i]

  clockmatch find(const inputwindow& w, uint64_t from, uint64_t to) const {
    clockmatch m;
    const unsigned char* hit =
        findbytes(finder, w.at(from), size_t(std::min(w.end(), to + patlen - 1) - from));
    if (hit) {
      m.pos = from + uint64_t(hit - w.at(from));
      m.len = patlen;
    }
    return m;
  }

  // d[q - from] = the length of the longest prefix of pat that starts at q.
  void depths(const inputwindow& w, uint64_t from, uint64_t to, std::vector<uint32_t>& d) const {
    const unsigned char* t = w.at(from);
    size_t n = size_t(std::min(w.end(), to + patlen) - from);
    size_t count = size_t(to - from);
    d.assign(count, 0);
    size_t l = 0, r = 0;  // t[l, r) equals pat[0, r - l), r the furthest seen
    for (size_t i = 0; i < count; i++) {
      size_t k = 0;
      if (i < r) {
        size_t z = zpat[i - l];
        if (z < r - i) {
          d[i] = uint32_t(z);
          continue;
        }
        k = r - i;
      }
      while (i + k < n && k < patlen && t[i + k] == pat[k]) k++;
      d[i] = uint32_t(k);
      if (i + k > r) {
        l = i;
        r = i + k;
      }
    }
  }

  uint64_t matchdepth(const inputwindow&, const clockmatch&) const { return patlen; }
  uint64_t countscans(const inputwindow&, uint64_t, uint64_t) const { return 0; }
  uint64_t nthscan(const inputwindow&, uint64_t, uint64_t, uint64_t) const { return never; }
  replacement replace(const clockmatch&) const { return newpat; }
};

uint64_t newlines(const std::string& s) { return uint64_t(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

void replrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
             progline* pl, size_t blocksize) {
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  size_t n = p.oldpat.size();
  singlesearch e{bytes(p.oldpat), n,
                 {bytes(p.newpat), p.newpat.size(), newlines(p.oldpat), newlines(p.newpat)}};
  prepfinder(e.finder, e.pat, n);
  e.zpat.assign(n, 0);
  if (n > 0) e.zpat[0] = uint32_t(n);
  for (size_t i = 1, l = 0, r = 0; i < n; i++) {
    size_t k = i < r ? std::min<size_t>(e.zpat[i - l], r - i) : 0;
    while (i + k < n && e.pat[k] == e.pat[i + k]) k++;
    e.zpat[i] = uint32_t(k);
    if (i + k > r) {
      l = i;
      r = i + k;
    }
  }
  stepclock<singlesearch> clock(e, in, out, o, st, pl, blocksize);
  clock.run();
}
