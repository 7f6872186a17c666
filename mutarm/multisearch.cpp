// Engines chosen by the list (why each, and what was measured:
// mutarm/DESIGN.md).
//
// - A short list (packedmax patterns or fewer that can win) is searched by
//   the vector prefilter over the patterns' first bytes; the positions it
//   lets through are confirmed by comparing bytes. When candidates come so
//   thick that confirming costs more than scanning (its credit runs out),
//   the automaton takes over for a stretch of 4 chunks.
// - Otherwise the backward automaton (dense, narrow or compact by its
//   size) runs over a chunk of positions and tells at each one the longest
//   pattern that can win beginning there, which is the leftmost-first
//   winner there: of the patterns that match at a position, the one listed
//   first is the longest of those that can win, since an earlier pattern
//   that is a prefix of a later one leaves the later one no chance. A
//   search then only looks for the first position from its start that has
//   a winner.
// - A list whose winners are all short (8 bytes at most) works a chunk out
//   forwards instead (mutarm/shortkeys). With a dense automaton, a chunk
//   where more than a quarter of the positions begin a winner goes
//   backwards, and so do the next 8 chunks.
//
// A chunk costs its own length plus the longest pattern per run (8 runs,
// or one walk for a short chunk) and is long against the longest pattern
// (below), so a byte is read a bounded number of times whatever the list
// and the input. Positions are input offsets, so a chunk stays valid
// across calls while the buffer around it moves; its values hold for the
// input end they were worked out for, and those that need no byte beyond
// it for any longer end.
#include "mutarm/multisearch.h"

#include <algorithm>
#include <memory>

#include "mutarm/setupcrew.h"
#include "simd/recordmarks.h"

namespace {

// Positions per chunk: 32 times the longest pattern, so that its runs
// read little twice, up to 4 Mi positions; but at least twice the longest
// pattern, and so long that a chunk of a few matches is not worth a call.
// The compact form's 32 walks each walk the longest pattern before their
// first record: a longer least chunk keeps that at a few percent (the
// 100,000-pattern list 9 % faster at 65,536 than at 16,384; a dense table
// 2 % slower).
const size_t leastchunk = 16384, leastcompact = 65536, mostchunk = size_t(1) << 22;

void fillchunk(const multisearch& ms, searchcursor& c, const unsigned char* p, uint64_t base,
               size_t n, uint64_t from) {
  size_t lo = size_t(from - base);
  size_t keep = std::min(ms.chunk, n - lo);
  size_t hi = std::min(n, lo + keep + ms.maxlen - 1);
  // The records grow with what a chunk holds: a short input, or a split
  // run's chunk, never pays for a whole chunk of zeros.
  if (c.chunk.size() < keep + 1) c.chunk.resize(keep + 1);
  if (c.marks.size() < keep / 64 + 1) c.marks.resize(keep / 64 + 1);
  // Where keys begin densely a dense table's backward walk is the cheaper
  // (a compact one never is); after a dense chunk the next few go
  // backwards at once.
  const size_t most = ms.backward.dense ? keep / 4 : keep;
  bool done = false;
  if (ms.shortON && from >= c.backwardto) {
    // Only the records the last forward chunk set need clearing.
    if (c.clean)
      for (uint32_t k : c.starts) c.chunk[k] = 0;
    else
      std::fill(c.chunk.begin(), c.chunk.end(), 0);
    c.clean = true;
    c.startat = 0;
    done = shortfill(ms.shortk, p, lo, hi, keep, most, c.chunk.data(), c.starts);
    if (!done) c.backwardto = from + 8 * ms.chunk;
    if (done && c.records)
      for (uint32_t k : c.starts)
        if (const uint32_t rec = c.chunk[k])
          __builtin_prefetch(c.records + size_t(rec - 1) * c.recordsize, 0, 2);
  }
  if (!done) {
    backfill(ms.backward, p, lo, hi, keep, c.chunk.data(), c.walkscratch);
    c.marked = 0;
    c.kernel = ms.kernel;
    c.clean = false;
  }
  c.chunkfrom = from;
  c.chunkto = from + keep;
  c.chunkend = base + hi;
}

}  // namespace

void markmore(searchcursor& c, size_t k) {
  const size_t keep = size_t(c.chunkto - c.chunkfrom);
  const size_t upto = std::min(keep, 64 * (k + 16));
  markrecords(c.chunk.data() + 64 * c.marked, upto - 64 * c.marked, c.marks.data() + c.marked,
              c.kernel);
  c.marked = (upto + 63) / 64;
}

// Records of one-byte matches are compared 8 at a time.
uint64_t repeatsat(const searchcursor& c, uint64_t q, uint64_t len, uint64_t to) {
  const uint32_t* r = c.chunk.data();
  const uint64_t at = q - c.chunkfrom, end = to - c.chunkfrom;
  const uint32_t rec = r[at];
  uint64_t next = at + len;
  if (len == 1) {
    for (; next + 8 <= end; next += 8) {
      uint32_t differ = 0;
      for (int k = 0; k < 8; k++) differ |= r[next + k] ^ rec;
      if (differ != 0) break;
    }
  }
  while (next < end && r[next] == rec) next += len;
  return (next - at) / len;
}

namespace {

foundmatch found(const multisearch& ms, uint64_t pos, uint32_t rec) {
  foundmatch r;
  r.pos = pos;
  r.idx = rec - 1;
  r.len = ms.lens[r.idx];
  return r;
}

// The classes a backward automaton of the winners has: one for each byte
// they use, and one for all the others.
size_t classesof(const patlist& pats, const std::vector<uint32_t>& winners) {
  bool used[256] = {};
  size_t classes = 1;
  for (uint32_t i : winners)
    for (char c : pats[i]) {
      if (!used[static_cast<unsigned char>(c)]) classes++;
      used[static_cast<unsigned char>(c)] = true;
    }
  return std::min<size_t>(classes, 256);
}

// A list whose dense table would take at most this much (and fit the
// dense budget) even with a state for every byte of its winners keeps its
// tails as states: the table then stays dense, far faster than the compact
// form with tails, and costs little memory at this size.
const size_t taillessdense = 1 << 20;

// The backward automaton knows the winners alone, by their place among
// them; that numbering keeps their order, so the lowest index stays the
// lowest when mapped back.
void makebackward(automaton& a, const patlist& pats, const std::vector<uint32_t>& winners,
                  const searchparams& prm, setupcrew& crew) {
  patlist reversed;
  size_t total = 0;
  for (uint32_t i : winners) total += pats[i].size();
  const bool smalldense =
      (total + 2) * (classesof(pats, winners) + 1) * sizeof(uint32_t) <=
      std::min(taillessdense, prm.densebudget);
  reversed.reserve(total);  // no block grown twice over: long lists are what memory is spent on
  std::string turned;
  for (uint32_t i : winners) {
    turned.assign(pats[i].rbegin(), pats[i].rend());
    reversed.push(turned);
  }
  sorttrie back;
  makesorttrie(back, reversed, sortkeys(reversed, &crew), smalldense ? SIZE_MAX : prm.tailmin,
               true);
  for (std::vector<uint32_t>* idx : {&back.termidx, &back.minidx})
    for (uint32_t& i : *idx)
      if (i != sorttrie::none) i = winners[i];
  for (trietail& tail : back.tails) tail.idx = winners[tail.idx];
  for (tailend& e : back.tailends) e.idx = winners[e.idx];
  buildauto(a, back, reversed, prm.densebudget, prm.widebudget, pickkernel(prm.kernel), &crew);
}

// Whether the backward automaton of the winners takes the compact form
// whatever its size: it has a state for each winner at least, besides the
// dead state and the root, and a class for each byte they use.
bool surelycompact(const patlist& pats, const std::vector<uint32_t>& winners, size_t densebudget) {
  return (winners.size() + 2) * (classesof(pats, winners) + 1) * sizeof(uint32_t) > densebudget;
}

// The set-up of makesearch, on the crew; out of line, so that its frame is
// not below the crew's start.
[[gnu::noinline]] void buildsearch(multisearch& ms, const patlist& pats, const searchparams& prm,
                                   setupcrew& crew) {
  std::vector<uint32_t> order = sortkeys(pats, &crew);
  std::vector<uint32_t> winners = winningkeys(pats, order, &ms.shadowed);
  if (prm.depthsON) makesorttrie(ms.trie, pats, order, prm.tailmin);
  std::vector<uint32_t>().swap(order);
  std::vector<uint32_t>().swap(ms.trie.termidx);  // the depth needs minidx alone
  ms.shortON = prm.shortON && !winners.empty();
  for (uint32_t i : winners) ms.shortON = ms.shortON && pats[i].size() <= shortkeys::longest;
  if (ms.shortON) buildshort(ms.shortk, pats, winners, pickkernel(prm.kernel));
  // Short keys over a compact automaton never go backwards (fillchunk), so
  // there it is not built: a long list of characters loads in far less time.
  if (!ms.shortON || !surelycompact(pats, winners, prm.densebudget))
    makebackward(ms.backward, pats, winners, prm, crew);
  ms.packedON = !winners.empty() && winners.size() <= prm.packedmax;
  if (ms.packedON) buildpacked(ms.packed, pats, winners, pickkernel(prm.kernel));
  ms.chunk = prm.chunk ? prm.chunk
                       : std::max({ms.backward.c.states.empty() ? leastchunk : leastcompact,
                                   std::min(32 * ms.maxlen, mostchunk), 2 * ms.maxlen});
  ms.packedslack = prm.packedslack;
  ms.kernel = pickkernel(prm.kernel);
}

}  // namespace

void makesearch(multisearch& ms, const patlist& pats, const searchparams& prm) {
  // Made anew in place: a temporary of its size would take a deep stack.
  std::destroy_at(&ms);
  std::construct_at(&ms);
  size_t total = 0;
  for (size_t i = 0; i < pats.size(); i++) {
    ms.lens.push_back(uint32_t(pats[i].size()));
    ms.maxlen = std::max(ms.maxlen, pats[i].size());
    total += pats[i].size();
  }
  // A long list's set-up is shared among threads, which wait between the
  // steps that use them; a short one is done before they would start. The
  // first thread a process starts has the system bind its thread start,
  // which takes a few KiB of stack (the programs run under 16 KiB): the
  // crew starts here, its record on the heap, above the set-up's frames.
  std::unique_ptr<setupcrew> crew = std::make_unique<setupcrew>();
  if (total >= prm.sharedsetup) startcrew(*crew, prm.setupthreads);
  buildsearch(ms, pats, prm, *crew);
}

foundmatch searchon(const multisearch& ms, searchcursor& c, const unsigned char* p, uint64_t base,
                    size_t n, uint64_t from) {
  const uint64_t end = base + n;
  while (from < end && ms.maxlen > 0) {
    if (from >= c.chunkfrom && from < c.chunkto) {
      const uint64_t to = chunkholds(ms, c, end);
      if (uint64_t q = firstrecord(c, from, to); q < to)
        return found(ms, q, c.chunk[q - c.chunkfrom]);
      if (from < to) {
        from = to;
        continue;
      }
    }
    if (ms.packedON && from >= c.automatonto) {
      packedhit h = packedfind(ms.packed, p, base, n, size_t(from - base), c.credit, ms.packedslack,
                               c.window);
      if (h.gaveup) {
        from = base + h.pos;
        c.automatonto = from + 4 * ms.chunk;
        c.credit = 0;
        continue;
      }
      if (h.pos == n) return foundmatch{};
      return found(ms, base + h.pos, h.idx + 1);
    }
    fillchunk(ms, c, p, base, n, from);
  }
  return foundmatch{};
}
