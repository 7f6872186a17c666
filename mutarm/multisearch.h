// Finding the next match of a list of old patterns, leftmost-first: the
// earliest position where a pattern matches, and there the pattern that
// comes first in the list. Empty patterns never match. The engine is
// chosen by the list at set-up; a search is a call per match.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/position.h"
#include "mutarm/automaton.h"
#include "mutarm/packedscan.h"
#include "mutarm/patlist.h"
#include "mutarm/shortkeys.h"
#include "mutarm/sorttrie.h"
#include "simd/kernel.h"

// Sizes that choose an engine path; tests set them to force each path.
struct searchparams {
  bool singleON = true;   // a list of one pattern: the single-pattern search (mutarm/multirun)
  bool depthsON = true;   // the trie for the look-ahead (a run without thresholds needs none)
  size_t packedmax = 32;  // most patterns for the vector prefilter; 0: never
  // Backward chunks worked out forwards where few positions begin a key,
  // for a list whose winners are all short (mutarm/shortkeys).
  bool shortON = true;
  // The vector kernels' fastest level, where the processor has it.
  simdkernel kernel = simdkernel::avx512;
  size_t densebudget = 16 << 20;  // largest dense automaton, bytes
  size_t widebudget = 256 << 10;  // largest backward dense table of 32-bit entries, bytes
  // The bytes at a pattern's end (its beginning, for the backward
  // automaton) that no other pattern shares, this many or more, are a
  // tail of the tries: a byte and a failure link a state, no node
  // (mutarm/sorttrie.h). The lists that must stay fast have none so long.
  size_t tailmin = 64;
  size_t chunk = 0;           // positions decided per backward run; 0: by the list
  int64_t packedslack = 256;  // confirmation work the prefilter may do ahead of its scanning
  // Threads that share the set-up of a list of sharedsetup bytes or more
  // (its sorts, the failure links of its automaton; mutarm/setupcrew.h);
  // 0: one for each processor the process may use, one where memory may
  // run short. Below that size the threads would cost more than they save.
  unsigned setupthreads = 0;
  size_t sharedsetup = 512 << 10;
};

struct multisearch {
  std::vector<uint32_t> lens;  // by pattern index
  size_t maxlen = 0;           // longest pattern
  size_t chunk = 0;
  int64_t packedslack = 0;
  simdkernel kernel = simdkernel::plain;  // the records' marks'

  bool packedON = false;
  bool shortON = false;
  sorttrie trie;       // every non-empty pattern, for the look-ahead depth (termidx dropped);
                       // built with depthsON, its tails read from the patterns
  automaton backward;  // over the reversed patterns that can win
  packedscan packed;
  lostkeys shadowed;  // the patterns that can never win
  shortkeys shortk;
};

// What a search carries from one call to the next over one input: the
// positions decided by the last backward run, and the prefilter's credit.
// Positions are offsets in the input, whose bytes never change; a new
// input needs a new cursor.
struct searchcursor {
  uint64_t chunkfrom = 0, chunkto = 0;  // positions held in chunk
  uint64_t chunkend = 0;                // the input end they were worked out for
  std::vector<uint32_t> chunk;          // by position: pattern index + 1 of the match there, or 0
  std::vector<uint64_t> marks;          // bit q % 64 of word q / 64: chunk[q] is not 0
  size_t marked = 0;                    // the words of marks made for the chunk so far
  simdkernel kernel = simdkernel::plain;  // the marks'

  uint64_t backwardto = 0;              // chunks before it are walked backwards: a dense one was
  std::vector<uint32_t> starts;         // where keys may begin in the last forward chunk, by offset
  bool clean = false;                   // chunk is 0 but where starts says
  bool adjacent = false;                // the last match found began where the search began
  uint64_t automatonto = 0;             // the prefilter rests before this position
  int64_t credit = 0;                   // the prefilter's: scanning earns it, confirming spends it
  packedwindow window{};                // the prefilter's last
};

struct foundmatch {
  uint64_t pos = never;  // where the match begins
  uint32_t idx = 0;     // its pattern
  uint32_t len = 0;
};

// Builds the engines for pats (index = line number).
void makesearch(multisearch& ms, const patlist& pats, const searchparams& prm = searchparams{});

// The leftmost-first match at or after from among the matches that lie
// whole in the buffer: p holds the input bytes [base, base + n), and from
// is at least base. Positions are input offsets. The answer holds whatever
// bytes follow the buffer for a match that begins before edgeof(end), and
// without a match for the positions before it; from there on a match may
// need bytes past the buffer, or more bytes may make a lower index win.
foundmatch searchon(const multisearch& ms, searchcursor& c, const unsigned char* p, uint64_t base,
                    size_t n, uint64_t from);

// The first position from which a match may need bytes past end.
inline uint64_t edgeof(const multisearch& ms, uint64_t end) {
  return end >= ms.maxlen ? end - ms.maxlen + 1 : 0;
}

// Where the records of the last backward chunk that hold for a buffer
// ending at end stop: all of them where the chunk was worked out for that
// end; otherwise those that need no byte past either end.
inline uint64_t chunkholds(const multisearch& ms, const searchcursor& c, uint64_t end) {
  if (c.chunkend == end) return c.chunkto;
  return std::min(c.chunkto, edgeof(ms, std::min(c.chunkend, end)));
}

// Makes the marks of a backward chunk up to word k and a few beyond: a run
// of adjacent matches never needs them.
void markmore(searchcursor& c, size_t k);

inline uint64_t markword(searchcursor& c, size_t k) {
  if (k >= c.marked) markmore(c, k);
  return c.marks[k];
}

// firstrecord in a chunk worked out forwards, where records are mostly
// empty and no marks are made: four records are tested at a time (the
// marks were 5 % slower over the transliteration list, whose matches come
// every 8 bytes).
inline uint64_t cleanrecord(const searchcursor& c, uint64_t from, uint64_t to) {
  const uint32_t* r = c.chunk.data();
  for (; from + 4 <= to; from += 4) {
    uint64_t two[2];
    memcpy(two, r + (from - c.chunkfrom), sizeof two);
    if ((two[0] | two[1]) != 0) break;
  }
  while (from < to && r[from - c.chunkfrom] == 0) from++;
  return from;
}

// The first position in [from, to), inside the chunk, whose record holds
// a match, or to: the next mark, a word of 64 records at a time. Marks
// past to may be stale. In a run of matches one right after the other the
// record at from is looked at first, which shortens the chain of loads
// from one match to the next: {999 a's and b, a} over a run of a's 1.6
// times as fast; elsewhere that test would be a branch hard to predict.
inline uint64_t firstrecord(searchcursor& c, uint64_t from, uint64_t to) {
  if (from >= to) return to;
  if (c.clean) return cleanrecord(c, from, to);
  const uint64_t end = to - c.chunkfrom;
  uint64_t i = from - c.chunkfrom;
  if (c.adjacent && c.chunk[i] != 0) return std::min(from, to);
  if (const uint64_t word = markword(c, i / 64) >> (i % 64); word != 0) {
    c.adjacent = (word & 1) != 0;
    return std::min(to, from + uint64_t(__builtin_ctzll(word)));
  }
  c.adjacent = false;
  for (i = (i | 63) + 1; i < end; i += 64)
    if (const uint64_t word = markword(c, i / 64); word != 0)
      return std::min(to, c.chunkfrom + i + uint64_t(__builtin_ctzll(word)));
  return to;
}

// searchon, with its commonest case first and inline: in a run of matches
// the last backward chunk tells the next one, and the positions before it
// need only a look at their records. The length is left 0 on that path,
// for a caller that keeps it where it looks for more of the pattern.
inline foundmatch nextstart(const multisearch& ms, searchcursor& c, const unsigned char* p,
                            uint64_t base, size_t n, uint64_t from) {
  const uint64_t end = base + n;
  if (from - c.chunkfrom < c.chunkto - c.chunkfrom) {
    const uint64_t to = chunkholds(ms, c, end);
    if (uint64_t q = firstrecord(c, from, to); q < to) {
      foundmatch r;
      r.pos = q;
      r.idx = c.chunk[q - c.chunkfrom] - 1;
      return r;
    }
    from = std::max(from, to);
  }
  return searchon(ms, c, p, base, n, from);
}

// nextstart with the length.
inline foundmatch nextmatch(const multisearch& ms, searchcursor& c, const unsigned char* p,
                            uint64_t base, size_t n, uint64_t from) {
  foundmatch r = nextstart(ms, c, p, base, n, from);
  if (r.pos != never) r.len = ms.lens[r.idx];
  return r;
}

// How many matches of the pattern whose match begins at q, len bytes
// long, follow one another from there in the last chunk before to (which
// the chunk holds), q's own included: at q + len the next search finds
// the record there, if any.
uint64_t repeatsat(const searchcursor& c, uint64_t q, uint64_t len, uint64_t to);

// The record of the first mark in [from, from + 64) that the last chunk
// holds, or 0: the match a search from there most likely finds, for a
// caller to fetch what it will need for it ahead of time.
inline uint32_t peekrecord(searchcursor& c, uint64_t from) {
  const uint64_t i = from - c.chunkfrom, keep = c.chunkto - c.chunkfrom;
  if (i >= keep || c.clean) return 0;
  const uint64_t word = markword(c, i / 64) >> (i % 64);
  return word != 0 ? c.chunk[std::min(keep, i + uint64_t(__builtin_ctzll(word)))] : 0;
}
