// The multi-pattern engine gives the step clock (engine/stepclock.h) its
// matches and look-ahead depths; the search itself is mutarm/multisearch,
// which finds the leftmost-first match (the first pattern in file order
// that matches at the leftmost position, as when the patterns are tried one
// after the other).
//
// A scan at q tries the patterns in file order, each reading ahead while it
// agrees with the input, so it reads through q + d, where d is how far the
// tried patterns agree with the input there: all of them where nothing
// matched, those up to the winner where one did. That is the depth of q's
// path in the search's trie (for a match of index i, down to the last node
// that holds an index up to i); mutarm/lookahead works it out for a window
// of scans at once.
#include "mutarm/multirun.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stepclock.h"
#include "mutarm/linestore.h"
#include "mutarm/lookahead.h"
#include "simd/bytesearch.h"

namespace {

// The replacement record of each pattern, made on its first use, so that a
// match costs one load: a cycling-mode line is translated only then, into
// the run's own storage, and an illegal escape there stops the run. The
// records of patterns never matched are never touched, so a long list
// costs little memory. A record holds its old pattern's length too, and
// whether it is made, and the bytes of a short replacement: one cache line,
// where three arrays cost a match three misses, and the replacement's
// bytes a fourth. Taken with calloc, so that a split run that cannot have
// them runs one pass: had() says whether they could be had.
struct listrecord {
  replacement r;
  uint32_t oldlen;
  uint32_t ready;  // 0: not made, 1: being made, 2: made
  // A replacement of up to 32 bytes is copied here, and r points here: 16
  // bytes can always be read from it (the clock's copies take no branch
  // on their length). A longer one lies in the tables or a line store.
  unsigned char copy[32];
};
static_assert(sizeof(listrecord) == 64);

// Zeroed by the allocator, which hands out untouched pages already zero;
// the records start at a line of their block, which the deleter keeps.
struct freerecords {
  void* block = nullptr;
  void operator()(listrecord*) const { std::free(block); }
};

std::unique_ptr<listrecord[], freerecords> zeroedrecords(size_t n) {
  void* block = std::calloc(n + 2, sizeof(listrecord));
  if (block == nullptr) return {nullptr, freerecords{}};
  const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t(63);
  return {reinterpret_cast<listrecord*>(at), freerecords{block}};
}

// One set of records for every thread of a run: a record is made once, by
// the first thread that meets its pattern (the others wait the moment it
// takes), with the thread's own store for the translation.
struct replacements {
  const pattables& t;
  const byteset& firsts;
  std::unique_ptr<listrecord[], freerecords> made = zeroedrecords(t.oldpats.size());
  std::vector<linestore> stores = std::vector<linestore>(1);  // by thread slot
  // A failure stops a one-pass run; a split run translates every line first.
  runstatus failure{};
  bool failed = false;

  replacements(const pattables& t, const byteset& firsts) : t(t), firsts(firsts) {}

  bool had() const { return made != nullptr; }

  // Writes every record's page once, from the calling thread, before a
  // split run's threads meet them: their first touches, a read that maps
  // the zero page and then the write that replaces it, would otherwise
  // come from all the threads at once and queue on the lock of the page
  // table that covers them (12 % of a split run's samples on 15
  // processors for the transliteration list).
  void touchall() {
    std::memset(static_cast<void*>(made.get()), 0, (t.oldpats.size() + 1) * sizeof(listrecord));
  }

  static std::atomic_ref<uint32_t> state(listrecord& x) {
    return std::atomic_ref<uint32_t>(x.ready);
  }

  const replacement& get(uint32_t idx, unsigned slot) {
    listrecord& x = made[idx];
    if (state(x).load(std::memory_order_acquire) != 2) make(idx, slot);
    return x.r;
  }

  // A pattern's first match is rare: kept out of the path of the others.
  [[gnu::noinline]] void make(uint32_t idx, unsigned slot) {
    listrecord& x = made[idx];
    // Waits while another thread makes it; takes it over where that one
    // could not.
    for (uint32_t expected = 0;
         !state(x).compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0)
      if (expected == 2) return;
    std::string_view old = t.oldpats[idx];
    const unsigned char* oldbytes = reinterpret_cast<const unsigned char*>(old.data());
    std::optional<std::string_view> np;
    linestore& store = stores[slot];
    patstatus ps;
    try {
      ps = newpatin(t, idx, store.scratch, np);
      // A short one goes to the record (below), a longer one to the store.
      if (ps.fault == patok && np && np->size() > sizeof x.copy &&
          np->data() == store.scratch.data())
        np = store.keep(*np);
    } catch (const std::bad_alloc&) {
      // Not made: the next thread to meet it makes it, one that waits
      // among them.
      state(x).store(0, std::memory_order_release);
      throw;
    }
    replacement& r = x.r;
    if (ps.fault != patok) {
      r = {nullptr, 0, 0, 0, 0};
      failure = {runbadescape, std::move(ps.text)};
      failed = true;
      state(x).store(0, std::memory_order_release);
      return;
    }
    if (np && np->size() <= sizeof x.copy) {
      if (!np->empty()) memcpy(x.copy, np->data(), np->size());
      np = std::string_view(reinterpret_cast<const char*>(x.copy), np->size());
    }
    r = {nullptr, 0, uint32_t(std::count(old.begin(), old.end(), '\n')), 0,
         uint32_t(countin(oldbytes + 1, old.size() - 1, firsts))};
    if (np) {
      r.bytes = reinterpret_cast<const unsigned char*>(np->data());
      r.len = uint32_t(np->size());
      r.newnewlines = uint32_t(std::count(np->begin(), np->end(), '\n'));
    }
    x.oldlen = uint32_t(old.size());
    state(x).store(2, std::memory_order_release);
  }
};

// A cursor that fetches the records of a chunk worked out forwards.
searchcursor recordcursor(const listrecord* records) {
  searchcursor c;
  c.records = reinterpret_cast<const unsigned char*>(records);
  c.recordsize = sizeof(listrecord);
  return c;
}

struct listengine {
  static constexpr bool countsscans = true;
  static constexpr bool paddedreplacements = true;  // every replacement is a record's
  const listsearch& s;
  replacements& news;
  unsigned slot = 0;
  size_t maxlen = s.maxlen;
  searchcursor cursor = recordcursor(news.made.get());
  const listrecord* found = nullptr;  // the made record of the last match found, or null

  // The clock asks only below the limit of what the window decides (or
  // with the input ended), where every answer of the search is final.
  // The length of a pattern matched before comes with its record, which
  // the replacement needs next; and the record of the match that most
  // likely comes next is fetched meanwhile, or in a run of adjacent
  // matches the ones that repeat this one are counted. Inlined into the
  // clock's loop, which the call to repeats would otherwise keep it out of
  // (a call a match made m10 and m1k 3 to 4 % slower).
  [[gnu::always_inline]] clockmatch find(const inputwindow& w, uint64_t from, uint64_t to) {
    clockmatch m;
    foundmatch r = nextstart(s.ms, cursor, w.at(w.base), w.base, w.len, from);
    if (r.pos != never && r.pos < to) {
      listrecord& x = news.made[r.idx];
      m.pos = r.pos;
      m.idx = r.idx;
      const bool made = replacements::state(x).load(std::memory_order_acquire) == 2;
      m.len = made ? x.oldlen : s.ms.lens[r.idx];
      found = made ? &x : nullptr;
      // In a run of adjacent matches the next one's record is in view
      // already.
      const uint64_t next = m.pos + m.len - cursor.chunkfrom;
      if (!cursor.adjacent) {
        if (const uint32_t rec = peekrecord(cursor, m.pos + m.len))
          __builtin_prefetch(&news.made[rec - 1]);
      } else if (next < cursor.chunkto - cursor.chunkfrom && cursor.chunk[next] == r.idx + 1) {
        m.count = repeats(w, m, to);
      }
    }
    return m;
  }

  // How many times m comes back to back before to, as the last chunk tells
  // (at least once); out of line, so that find stays small enough to be
  // inlined where matches are not adjacent.
  [[gnu::noinline]] uint64_t repeats(const inputwindow& w, const clockmatch& m, uint64_t to) {
    const uint64_t holds = std::min(to, chunkholds(s.ms, cursor, w.end()));
    if (m.pos < cursor.chunkfrom || m.pos >= holds) return 1;
    return repeatsat(cursor, m.pos, m.len, holds);
  }

  void leads(const inputwindow& w, uint64_t from, uint64_t to, const std::deque<clockmatch>& recent,
             std::vector<uint32_t>& lead) const {
    sweepleads(s.ms.trie, s.links, news.t.oldpats, w, from, to, recent, lead);
  }

  uint64_t countscans(const inputwindow& w, uint64_t from, uint64_t to) const {
    return countin(w.at(from), size_t(to - from), s.firsts);
  }

  uint64_t nthscan(const inputwindow& w, uint64_t from, uint64_t to, uint64_t n) const {
    const unsigned char* p = w.at(from);
    for (uint64_t q = from; q < to; q++)
      if (s.firsts.in[p[q - from]] && --n == 0) return q;
    return never;
  }

  // The clock replaces the match find gave it last, whose made record is
  // at hand.
  const replacement& replace(const clockmatch& m) {
    return found == &news.made[m.idx] ? found->r : news.get(m.idx, slot);
  }
  const runstatus* fault() const { return news.failed ? &news.failure : nullptr; }
};

// The scans of a one-pattern list are its first byte's positions, as the
// list's first-byte table has them.
struct onelineengine : singlesearch<true> {
  static constexpr bool paddedreplacements = true;
  replacements& news;
  unsigned slot = 0;
  const replacement& replace(const clockmatch& m) { return news.get(m.idx, slot); }
  const runstatus* fault() const { return news.failed ? &news.failure : nullptr; }
};

}  // namespace

void preparesearch(listsearch& s, const pattables& t, const searchparams& prm) {
  size_t patterns = 0;
  for (size_t i = 0; i < t.oldpats.size(); i++) {
    if (t.oldpats[i].empty()) continue;
    if (patterns++ == 0) s.onlyidx = uint32_t(i);
  }
  s.single = patterns == 1 && prm.singleON;
  if (s.single) {
    std::string_view only = t.oldpats[s.onlyidx];
    preppattern(s.one, reinterpret_cast<const unsigned char*>(only.data()), only.size());
    s.maxlen = only.size();
  } else {
    makesearch(s.ms, t.oldpats, prm);
    if (prm.depthsON) makelinks(s.links, s.ms.trie, t.oldpats);
    s.maxlen = std::max<size_t>(s.ms.maxlen, 1);
  }
  for (int c = 0; c < 256; c++)
    if (!t.firstbyte[c]) addbyte(s.firsts, uint8_t(c));
}

namespace {

// Out of line: the clock is large, and the frame that a split run starts
// its threads from would carry it (the programs run under stacks of 16 KiB).
[[gnu::noinline]] runstatus runpass(const listsearch& s, const bytesource& in, const bytesink& out,
                                    const engineopts& o, replacements& news, runstats& st,
                                    unsigned slot = 0, runbuffers* keep = nullptr) {
  if (s.single) {
    onelineengine e{{s.one, s.onlyidx}, news, slot};
    stepclock<onelineengine> clock(e, in, out, o, st, keep);
    return clock.run();
  }
  listengine e{s, news, slot};
  stepclock<listengine> clock(e, in, out, o, st, keep);
  return clock.run();
}

// The winners of a split run's boundary windows, as the run's search takes
// them.
void eachwinner(const listsearch& s, const unsigned char* p, size_t n,
                const std::function<bool(size_t pos, size_t len)>& visit) {
  if (s.single) {
    eachoccurrence(s.one, p, n, visit);
    return;
  }
  searchcursor c;
  for (uint64_t from = 0; from < n;) {
    foundmatch r = nextmatch(s.ms, c, p, 0, n, from);
    if (r.pos == never || !visit(size_t(r.pos), r.len)) return;
    from = r.pos + 1;
  }
}

// In cycling mode a replacement line is translated when a match first uses
// it, and an illegal escape there ends the run part way; chunks run out of
// order would meet it at another point. So a split run translates them
// all first, and where one fails the run is one pass, which meets it where
// it always did.
bool translateall(const pattables& t) {
  std::optional<std::string_view> np;
  std::string scratch;
  for (size_t i = 0; i < std::min(t.newpats.size(), t.oldpats.size()); i++)
    if (newpatin(t, i, scratch, np).fault != patok) return false;
  return true;
}

}  // namespace

runstatus runprepared(const listsearch& s, const pattables& t, const bytesource& in,
                      const bytesink& out, const engineopts& o, runstats& st) {
  // The threads share one set of records, made as they meet them.
  replacements news{t, s.firsts};
  splitjob job;
  job.maxlen = s.maxlen;
  job.winners = [&](const unsigned char* p, size_t n, const auto& visit) {
    eachwinner(s, p, n, visit);
  };
  job.prepare = [&](unsigned n) {
    if ((t.cycling && !translateall(t)) || !news.had()) return 0u;
    news.stores.resize(n);
    news.touchall();
    return n;
  };
  job.runchunk = [&](unsigned slot, const bytesource& from, const bytesink& to, runstats& counts,
                     runbuffers& keep) {
    return runpass(s, from, to, o, news, counts, slot, &keep);
  };
  runstatus status;
  if (splitrun(in, out, o, job, st, status)) return status;
  if (!news.had()) return {runnomemory};
  return runpass(s, in, out, o, news, st);
}

steppedrun steppedlist(const listsearch& s, const pattables& t, const bytesource& in,
                       const bytesink& out, const engineopts& o, runstats& st) {
  auto news = std::make_shared<replacements>(t, s.firsts);
  if (!news->had()) throw std::bad_alloc();
  if (s.single) {
    struct held {
      std::shared_ptr<replacements> news;
      onelineengine e;
    };
    auto h = std::make_shared<held>(held{news, onelineengine{{s.one, s.onlyidx}, *news}});
    return steppedclock(h, h->e, in, out, o, st);
  }
  struct held {
    std::shared_ptr<replacements> news;
    listengine e;
  };
  auto h = std::make_shared<held>(held{news, listengine{s, *news}});
  return steppedclock(h, h->e, in, out, o, st);
}
