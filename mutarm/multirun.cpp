// The multi-pattern loop works on blocks, like the single-pattern one: it
// walks the buffered input position by position with two cheap filters (the
// first-byte table, then a table of the pairs of bytes that can begin a
// match), walks the pattern trie only where both pass, and writes unchanged
// spans in bulk. The first pattern in file order that matches at the
// leftmost position wins, as when the patterns are tried one after the
// other.
//
// bytesread at the start of each step must still come out as a
// byte-at-a-time loop gives it, since the progress line, the end guard and
// the cycle limit read it or stand beside it. A scan at q tries patterns in
// file order, each reading ahead while it agrees with the input, so it
// reads through q + d, where d is how far the tried patterns agree with the
// input there: all of them where nothing matched, those up to the winner
// where one did. That is the depth of q's path in the trie (for a match of
// index i, down to the last node that holds an index up to i). So
//     T(s) = min(N, max(s + 1, max over scanned q < s of q + d(q) + 1)),
// and T(s) lies between s + 1 and s + maxlen. Away from a threshold the loop
// needs none of it; within maxlen of one it computes T exactly over the
// window, from the steps taken there (matches are remembered for that).
//
// A scan is one cycle; the cycle limit ends the scans like the cap.
#include "mutarm/multirun.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "common/blockinput.h"
#include "common/bytesearch.h"
#include "common/msg.h"
#include "mutarm/acscan.h"
#include "mutarm/pattrie.h"
#include "platform/platform.h"

namespace {

const size_t defaultblock = 256 * 1024;
const size_t scanbudget = 16 << 20;  // largest automaton table worth building

struct recentmatch {
  uint64_t pos;
  uint64_t len;
  uint32_t idx;
};

struct multiblock {
  outstage& out;
  const runopts& o;
  pattables& t;
  const pattrie& trie;
  const acscan& dfa;  // empty when the list is too long for it
  runstats& st;
  inputwindow& w;
  stepbounds& bounds;
  size_t maxlen;  // longest old pattern, at least 1

  byteset firsts;  // the bytes that begin a pattern
  uint64_t lo = 0;  // first position of the active phase
  std::deque<recentmatch> recent{};  // matches that a look-ahead window may reach back to
  uint64_t removed = 0, removednl = 0, added = 0, addednl = 0;
  std::vector<uint32_t> oldnl{};  // newlines in each old pattern

  const unsigned char* at(uint64_t pos) const { return w.at(pos); }
  uint64_t end() const { return w.end(); }
  void fill(uint64_t upto, uint64_t f) { w.fill(upto, f > 2 * maxlen ? f - 2 * maxlen : 0); }
  bool capped() const { return o.limitON && st.numreps >= o.maxreps; }
  bool cyclesdone() const { return o.maxrepsON && st.numcycles >= o.maxcycles; }

  // The first position in [from, to) where a pattern matches, with its
  // index; scans counts the positions before it whose byte begins a
  // pattern, or is never when they are left to count.
  uint64_t findmatch(uint64_t from, uint64_t to, uint32_t& idx, uint64_t& scans) const {
    if (!dfa.next.empty()) {
      scans = never;
      return scanmatch(from, to, idx);
    }
    const unsigned char* p = at(from);
    const uint64_t last = end() - 1;
    uint64_t n = 0;
    for (uint64_t q = from; q < to; q++, p++) {
      n += t.firstbyte[*p] ^ 1;
      if (q < last ? !maybegin(trie, p, size_t(end() - q)) : t.firstbyte[*p]) continue;
      uint32_t i = matchat(trie, p, size_t(std::min<uint64_t>(end() - q, maxlen)));
      if (i != pattrie::none) {
        idx = i;
        scans = n - 1;
        return q;
      }
    }
    scans = n;
    return never;
  }

  // findmatch with the automaton: it finds where the first match ends; the
  // match that wins starts no earlier than the pattern prefix the automaton
  // is in there, and no later than the pattern that ended.
  uint64_t scanmatch(uint64_t from, uint64_t to, uint32_t& idx) const {
    uint32_t row = 0;
    for (uint64_t e = from; e < end();) {
      e += scanto(dfa, at(e), size_t(end() - e), row);
      uint32_t state = row / dfa.classes;
      if (e == end() && dfa.outlen[state] == 0) break;
      for (uint64_t q = std::max(from, e - dfa.depth[state]); q <= e - dfa.outlen[state]; q++) {
        if (q >= to) return never;
        uint32_t i = matchat(trie, at(q), size_t(std::min<uint64_t>(end() - q, maxlen)));
        if (i != pattrie::none) {
          idx = i;
          return q;
        }
      }
    }
    return never;
  }

  // Positions in [from, to) whose byte begins some pattern: the scans there.
  uint64_t countscans(uint64_t from, uint64_t to) const {
    return countin(at(from), size_t(to - from), firsts);
  }

  // The step after the scan that reaches the cycle limit, if it lies in
  // [from, to] and is no match position.
  uint64_t cyclelimitstep(uint64_t from, uint64_t to) const {
    if (!o.maxrepsON) return never;
    uint64_t left = o.maxcycles - st.numcycles;
    const unsigned char* p = at(from);
    for (uint64_t q = from; q < to; q++)
      if (t.firstbyte[p[q - from]] == 0 && --left == 0) return q + 1;
    return never;
  }

  // How far a step at q read: q + 1 past its own byte plus the depth its
  // scan agreed with; 0 for a position that a match consumed.
  uint64_t stepreach(uint64_t q, std::deque<recentmatch>::const_iterator& m) const {
    while (m != recent.end() && m->pos + m->len <= q) ++m;
    uint32_t upto = pattrie::none;
    if (m != recent.end() && m->pos <= q) {
      if (m->pos < q) return 0;
      upto = m->idx;
    }
    return q + 1 + depthat(trie, at(q), size_t(std::min<uint64_t>(end() - q, maxlen)), upto);
  }

  // The first step in [f, b] whose bytesread exceeds x, with that bytesread
  // in t; the steps f .. b - 1 are no matches. never when there is none.
  uint64_t firstover(uint64_t f, uint64_t b, uint64_t x, uint64_t& t) const {
    if (x == never || b + maxlen < x) return never;
    uint64_t a = std::max(f, x >= maxlen ? x - maxlen : 0);
    uint64_t qa = std::max(lo, a >= maxlen ? a - maxlen : 0);
    uint64_t n = w.eof ? end() : never;
    uint64_t reach = 0;
    auto m = recent.cbegin();
    for (uint64_t q = qa;; q++) {
      if (q >= a) {
        t = std::min(n, std::max(q + 1, reach));
        if (t > x) return q;
      }
      if (q == b) return never;
      reach = std::max(reach, stepreach(q, m));
    }
  }

  // bytesread at the start of a step at s.
  uint64_t bytesreadat(uint64_t s) const {
    uint64_t t = 0;
    firstover(s, s, 0, t);
    return t;
  }

  void forget(uint64_t f) {
    while (!recent.empty() && recent.front().pos + recent.front().len + 2 * maxlen < f)
      recent.pop_front();
  }

  // Copies the non-matching steps [f, to) of the active phase, with scans
  // among them (never: count them).
  void activespan(uint64_t f, uint64_t to, uint64_t scans = never) {
    st.numcycles += scans != never ? scans : countscans(f, to);
    copyout(out, w, f, to);
  }

  void replace(uint64_t m, uint32_t idx) {
    const std::string& old = t.oldpats[idx];
    st.numcycles++;
    st.numreps++;
    removed += old.size();
    removednl += oldnl[idx];
    // Only a look-ahead window reads them: at a progress step, the end
    // bound, or where the cap or the cycle limit ends the scans.
    if (bounds.pl || o.endON || o.limitON || o.maxrepsON) recent.push_back({m, old.size(), idx});
    // A replacement line translated on its first use may end the run with
    // an illegal escape; everything before the match must be out by then.
    if (t.cycling && idx < t.newready.size() && !t.newready[idx]) out.flush();
    const std::string* np = nullptr;
    checkpat(newpat(t, idx, np));
    if (np) {
      out.put(reinterpret_cast<const unsigned char*>(np->data()), np->size());
      added += np->size();
      addednl += uint64_t(std::count(np->begin(), np->end(), '\n'));
    }
  }

  void enter(uint64_t f) { lo = f; }

  bool activestep(uint64_t& f, uint64_t& carried) {
    if (capped() || cyclesdone()) {
      carried = bytesreadat(f);
      return false;
    }
    if (!w.eof && end() < f + maxlen + 1) fill(f + maxlen + w.blocksize, f);
    forget(f);
    // Steps f .. b, the last a match at m when one lies in the buffer.
    uint64_t limit = w.eof ? end() : end() - maxlen + 1;
    if (limit <= f) {
      fill(end() + 1, f);
      return true;
    }
    uint32_t idx = 0;
    uint64_t scans = 0;
    if (!bounds.pl && !o.endON && !o.limitON && !o.maxrepsON) {
      // Nothing reads bytesread: the matches up to the limit are replaced
      // one after the other.
      for (uint64_t m; (m = findmatch(f, limit, idx, scans)) != never;) {
        activespan(f, m, scans);
        replace(m, idx);
        f = m + t.oldpats[idx].size();
        if (f >= limit) return true;
      }
      activespan(f, limit, scans);
      f = limit;
      return true;
    }
    uint64_t m = findmatch(f, limit, idx, scans);
    uint64_t b = m != never ? m : limit - 1;
    uint64_t tt = 0, te = 0;
    uint64_t ft = firstover(f, b, bounds.xtick, tt);
    uint64_t fe = firstover(f, b, bounds.endlimit(), te);
    uint64_t fc = cyclelimitstep(f, b);
    if (ft != never && ft <= fe && ft <= fc) {
      activespan(f, ft);
      f = ft;
      bounds.tick(tt, st.numreps);
    } else if (fe != never && fe <= fc) {
      activespan(f, fe);
      f = fe;
      carried = te;
      return false;
    } else if (fc != never) {
      activespan(f, fc);
      f = fc;
    } else if (m != never) {
      activespan(f, m, scans);
      replace(m, idx);
      f = m + t.oldpats[idx].size();
    } else {
      activespan(f, limit, scans);
      f = limit;
    }
    return true;
  }
};

}  // namespace

void runmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st,
              progline* pl, size_t blocksize) {
  pattrie trie;
  buildtrie(trie, t.oldpats);
  acscan dfa;
  buildscan(dfa, t.oldpats, scanbudget);
  inputwindow w{in, blocksize ? blocksize : defaultblock};
  wantlines(w, o);
  stepbounds bounds{o, pl, w};
  outstage stage{out};
  byteset firsts;
  for (int c = 0; c < 256; c++)
    if (!t.firstbyte[c]) addbyte(firsts, uint8_t(c));
  multiblock r{stage, o, t, trie, dfa, st, w, bounds, std::max<size_t>(trie.maxlen, 1), firsts};
  for (const std::string& p : t.oldpats) r.oldnl.push_back(uint32_t(std::count(p.begin(), p.end(), '\n')));
  runsteps(r, w, bounds, stage, st.numreps);
  stage.flush();
  uint64_t total = w.end();
  if (total == 0) return;
  st.bytesread = total;
  st.linesread = 1 + w.newlines;
  st.byteswritten = total - r.removed + r.added;
  st.lineswritten = 1 + w.newlines - r.removednl + r.addednl;
}
