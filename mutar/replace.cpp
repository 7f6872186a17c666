#include "mutar/replace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/blockinput.h"
#include "common/bytesearch.h"
#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/notation.h"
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

// The replace loop works on blocks. Matches are found with findbytes over the
// buffered input, unchanged spans are written in bulk, and the counters are
// derived from the totals at the end (every input byte is read once; each
// match turns oldpat's bytes and newlines into newpat's).
//
// What must still come out exactly as a byte-at-a-time loop gives it is
// bytesread at the start of each step (one step per front byte, or per
// match): the progress line and the end guard read it. A failed match
// attempt at q reads ahead through q + k, where k is the length of the
// longest prefix of oldpat that starts at q, so bytesread at a step on front
// f is
//     T(f) = min(N, max(f + 1, max over attempted q < f of q + k(q) + 1)).
// Only the oldlen - 1 positions before f can reach past f, and after a match
// the read behind it dominates, so T(f) lies between f + 1 and f + oldlen.
// The loop therefore runs fast until a threshold X (the next progress step,
// the end bound) comes within oldlen bytes, and there computes T exactly
// over a window with the prefix lengths of all its positions at once
// (a Z-function pass against oldpat, linear in the window).
//
// Phases: before the start bound every byte passes and nothing is read
// ahead; in the active phase attempts run; once the end bound or the cap is
// reached every byte passes, with the look-ahead reached so far carried on.
namespace {

const size_t defaultblock = 256 * 1024;

struct blockrun {
  outstage& out;
  const runopts& o;
  const unsigned char* pat;
  size_t patlen;
  const unsigned char* newpat;
  size_t newlen;
  runstats& st;
  inputwindow& w;
  stepbounds& bounds;

  std::vector<uint32_t> zpat{};  // zpat[i]: longest prefix of pat starting at pat[i]
  std::vector<uint32_t> ext{};   // prefix lengths over a window of the input
  uint64_t lo = 0;               // first attempted position of the current active run

  const unsigned char* at(uint64_t pos) const { return w.at(pos); }
  uint64_t end() const { return w.end(); }
  bool capped() const { return o.limitON && st.numreps >= o.maxreps; }
  // Keeps the oldlen bytes before the front that the look-ahead windows read.
  void fill(uint64_t upto, uint64_t f) { w.fill(upto, f > patlen ? f - patlen : 0); }

  // Fills ext[q - from] with the length of the longest prefix of pat that
  // starts at q, for q in [from, to); the input must be buffered through
  // to + patlen - 1 or to its end.
  void prefixlengths(uint64_t from, uint64_t to) {
    const unsigned char* t = at(from);
    size_t n = size_t(std::min(end(), to + patlen) - from);
    size_t count = size_t(to - from);
    ext.assign(count, 0);
    size_t l = 0, r = 0;  // t[l, r) equals pat[0, r - l), r the furthest seen
    for (size_t i = 0; i < count; i++) {
      size_t k = 0;
      if (i < r) {
        size_t z = zpat[i - l];
        if (z < r - i) {
          ext[i] = uint32_t(z);
          continue;
        }
        k = r - i;
      }
      while (i + k < n && k < patlen && t[i + k] == pat[k]) k++;
      ext[i] = uint32_t(k);
      if (i + k > r) {
        l = i;
        r = i + k;
      }
    }
  }

  // The first step in [f, b] of the current active run whose bytesread
  // exceeds x; no match starts before b. Sets t to that bytesread.
  uint64_t firstover(uint64_t f, uint64_t b, uint64_t x, uint64_t& t) {
    if (x == never || b + patlen < x + 1) return never;
    uint64_t a = std::max(f, x + 1 > patlen ? x + 1 - patlen : 0);
    uint64_t qa = std::max(lo, a + 1 > patlen ? a + 1 - patlen : 0);
    prefixlengths(qa, b);
    uint64_t n = w.eof ? end() : never;
    uint64_t reach = 0;
    for (uint64_t q = qa; q < a; q++) reach = std::max(reach, q + ext[q - qa] + 1);
    for (uint64_t s = a; s <= b; s++) {
      t = std::min(n, std::max(s + 1, reach));
      if (t > x) return s;
      if (s < b) reach = std::max(reach, s + ext[s - qa] + 1);
    }
    return never;
  }

  void enter(uint64_t f) { lo = f; }

  // Without a progress line, an end bound or a cap nothing reads bytesread,
  // so the matches in the buffer are replaced one after the other.
  void freerun(uint64_t& f) {
    for (;;) {
      const unsigned char* hit = findbytes(at(f), size_t(end() - f), pat, patlen);
      if (!hit) break;
      uint64_t m = f + uint64_t(hit - at(f));
      copyout(out, w, f, m);
      out.put(newpat, newlen);
      st.numreps++;
      f = m + patlen;
      lo = f;
    }
    uint64_t decided = w.eof ? end() : end() - patlen + 1;
    if (decided > f) {
      copyout(out, w, f, decided);
      f = decided;
    } else {
      fill(end() + 1, f);
    }
  }

  bool activestep(uint64_t& f, uint64_t& carried) {
    if (capped()) {
      carried = f + 1;
      return false;
    }
    if (!w.eof && end() < f + patlen + 1) fill(f + patlen + w.blocksize, f);
    if (bounds.xtick == never && bounds.endlimit() == never && !o.limitON) {
      freerun(f);
      return true;
    }
    // Steps f .. b; a match step at m when one lies in the buffer.
    const unsigned char* hit = findbytes(at(f), size_t(end() - f), pat, patlen);
    uint64_t m = hit ? f + uint64_t(hit - at(f)) : never;
    uint64_t segend = m != never ? m : w.eof ? end() : end() - patlen + 1;
    if (m == never && segend <= f) {
      fill(end() + 1, f);
      return true;
    }
    uint64_t b = m != never ? m : segend - 1;
    uint64_t tt = 0, te = 0;
    uint64_t ft = firstover(f, b, bounds.xtick, tt);
    uint64_t fe = firstover(f, b, bounds.endlimit(), te);
    if (ft != never && ft <= fe) {
      copyout(out, w, f, ft);
      f = ft;
      bounds.tick(tt, st.numreps);
    } else if (fe != never) {
      copyout(out, w, f, fe);
      f = fe;
      carried = te;
      return false;
    } else if (m != never) {
      copyout(out, w, f, m);
      st.numreps++;
      out.put(newpat, newlen);
      f = m + patlen;
      lo = f;
    } else {
      copyout(out, w, f, segend);
      f = segend;
    }
    return true;
  }
};

}  // namespace

void replrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
             progline* pl, size_t blocksize) {
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  inputwindow w{in, blocksize ? blocksize : defaultblock};
  wantlines(w, o);
  stepbounds bounds{o, pl, w};
  outstage stage{out};
  blockrun r{stage, o, bytes(p.oldpat), p.oldpat.size(), bytes(p.newpat), p.newpat.size(), st, w,
             bounds};
  size_t n = r.patlen;
  r.zpat.assign(n, 0);
  if (n > 0) r.zpat[0] = uint32_t(n);
  for (size_t i = 1, l = 0, rr = 0; i < n; i++) {
    size_t k = i < rr ? std::min<size_t>(r.zpat[i - l], rr - i) : 0;
    while (i + k < n && r.pat[k] == r.pat[i + k]) k++;
    r.zpat[i] = uint32_t(k);
    if (i + k > rr) {
      l = i;
      rr = i + k;
    }
  }
  runsteps(r, w, bounds, stage, st.numreps);
  stage.flush();
  uint64_t total = w.end();
  if (total == 0) return;
  auto nl = [](const std::string& s) { return uint64_t(std::count(s.begin(), s.end(), '\n')); };
  st.bytesread = total;
  st.linesread = 1 + w.newlines;
  st.byteswritten = total - st.numreps * p.oldpat.size() + st.numreps * p.newpat.size();
  st.lineswritten = 1 + w.newlines - st.numreps * nl(p.oldpat) + st.numreps * nl(p.newpat);
}
