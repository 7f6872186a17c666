// The multi-pattern engine gives the step clock (common/stepclock.h) its
// matches and look-ahead depths. It walks the buffered input position by
// position with two cheap filters (the first-byte table, then a table of
// the pairs of bytes that can begin a match) and walks the pattern trie
// only where both pass; for lists whose automaton fits its budget, the
// automaton finds where the next match ends and the trie decides, among
// the starts it leaves, the first pattern in file order that matches at
// the leftmost position, as when the patterns are tried one after the
// other.
//
// A scan at q tries the patterns in file order, each reading ahead while it
// agrees with the input, so it reads through q + d, where d is how far the
// tried patterns agree with the input there: all of them where nothing
// matched, those up to the winner where one did. That is the depth of q's
// path in the trie (for a match of index i, down to the last node that
// holds an index up to i).
#include "mutarm/multirun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/bytesearch.h"
#include "common/patstatus.h"
#include "common/stepclock.h"
#include "mutarm/acscan.h"
#include "mutarm/pattrie.h"

namespace {

struct triesearch {
  static constexpr bool countsscans = true;
  pattables& t;
  const pattrie& trie;
  const acscan& dfa;
  const byteset& firsts;
  const std::vector<uint32_t>& oldnl;
  size_t maxlen;

  clockmatch find(const inputwindow& w, uint64_t from, uint64_t to) const {
    clockmatch m;
    if (!dfa.next.empty()) {
      m.pos = scanmatch(w, from, to, m.idx);
    } else {
      const unsigned char* p = w.at(from);
      const uint64_t last = w.end() - 1;
      uint64_t n = 0;
      for (uint64_t q = from; q < to; q++, p++) {
        n += t.firstbyte[*p] ^ 1;
        if (q < last ? !maybegin(trie, p, size_t(w.end() - q)) : t.firstbyte[*p]) continue;
        uint32_t i = matchat(trie, p, size_t(std::min<uint64_t>(w.end() - q, maxlen)));
        if (i != pattrie::none) {
          m.pos = q;
          m.idx = i;
          n--;
          break;
        }
      }
      m.scans = n;
    }
    if (m.pos != never) m.len = t.oldpats[m.idx].size();
    return m;
  }

  // find with the automaton: it finds where the first match ends; the match
  // that wins starts no earlier than the pattern prefix the automaton is in
  // there, and no later than the pattern that ended.
  uint64_t scanmatch(const inputwindow& w, uint64_t from, uint64_t to, uint32_t& idx) const {
    // A match that starts before to ends by to + maxlen - 1.
    const uint64_t stop = std::min(w.end(), to + maxlen - 1);
    uint32_t row = 0;
    for (uint64_t e = from; e < stop;) {
      e += scanto(dfa, w.at(e), size_t(stop - e), row);
      uint32_t state = row / dfa.classes;
      if (e == stop && dfa.outlen[state] == 0) break;
      for (uint64_t q = std::max(from, e - dfa.depth[state]); q <= e - dfa.outlen[state]; q++) {
        if (q >= to) return never;
        uint32_t i = matchat(trie, w.at(q), size_t(std::min<uint64_t>(w.end() - q, maxlen)));
        if (i != pattrie::none) {
          idx = i;
          return q;
        }
      }
    }
    return never;
  }

  uint64_t depthupto(const inputwindow& w, uint64_t q, uint32_t upto) const {
    return depthat(trie, w.at(q), size_t(std::min<uint64_t>(w.end() - q, maxlen)), upto);
  }

  void depths(const inputwindow& w, uint64_t from, uint64_t to, std::vector<uint32_t>& d) const {
    d.resize(size_t(to - from));
    for (uint64_t q = from; q < to; q++) d[q - from] = uint32_t(depthupto(w, q, pattrie::none));
  }

  uint64_t matchdepth(const inputwindow& w, const clockmatch& m) const {
    return depthupto(w, m.pos, m.idx);
  }

  uint64_t countscans(const inputwindow& w, uint64_t from, uint64_t to) const {
    return countin(w.at(from), size_t(to - from), firsts);
  }

  uint64_t nthscan(const inputwindow& w, uint64_t from, uint64_t to, uint64_t n) const {
    const unsigned char* p = w.at(from);
    for (uint64_t q = from; q < to; q++)
      if (t.firstbyte[p[q - from]] == 0 && --n == 0) return q;
    return never;
  }

  replacement replace(const clockmatch& m) const {
    // A line translated on its first use may end the run with an illegal
    // escape; the failure hands out the output staged so far first.
    const std::string* np = nullptr;
    checkpat(newpat(t, m.idx, np));
    if (!np) return {nullptr, 0, oldnl[m.idx], 0};
    return {reinterpret_cast<const unsigned char*>(np->data()), np->size(), oldnl[m.idx],
            uint64_t(std::count(np->begin(), np->end(), '\n'))};
  }
};

}  // namespace

void preparesearch(listsearch& s, const pattables& t, const searchsizes& z) {
  buildtrie(s.trie, t.oldpats);
  buildscan(s.dfa, t.oldpats, z.scanbudget, z.pairbudget);
  s.maxlen = std::max<size_t>(s.trie.maxlen, 1);
  for (int c = 0; c < 256; c++)
    if (!t.firstbyte[c]) addbyte(s.firsts, uint8_t(c));
  for (const std::string& p : t.oldpats)
    s.oldnl.push_back(uint32_t(std::count(p.begin(), p.end(), '\n')));
}

void runprepared(const listsearch& s, stream* in, stream* out, const runopts& o, pattables& t,
                 runstats& st, progline* pl, size_t blocksize) {
  triesearch e{t, s.trie, s.dfa, s.firsts, s.oldnl, s.maxlen};
  stepclock<triesearch> clock(e, in, out, o, st, pl, blocksize);
  clock.run();
}

void runmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st,
              progline* pl, size_t blocksize) {
  listsearch s;
  preparesearch(s, t);
  runprepared(s, in, out, o, t, st, pl, blocksize);
}
