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

// Sizes that choose an engine path; tests set them to force each path.
struct searchparams {
  bool singleON = true;   // a list of one pattern: the single-pattern search (mutarm/multirun)
  bool depthsON = true;   // the trie for the look-ahead (a run without thresholds needs none)
  size_t packedmax = 32;  // most patterns for the vector prefilter; 0: never
  // Backward chunks worked out forwards where few positions begin a key,
  // for a list whose winners are all short (mutarm/shortkeys).
  bool shortON = true;
  // The prefilter's fastest kernel, where the processor has it.
  simdkernel kernel = simdkernel::avx2;
  size_t densebudget = 16 << 20;  // largest dense automaton, bytes
  size_t widebudget = 256 << 10;  // largest backward dense table of 32-bit entries, bytes
  size_t rowbudget = 2 << 20;     // full rows of a compact automaton, bytes
  // The bytes at a pattern's end (its beginning, for the backward
  // automaton) that no other pattern shares, this many or more, are a
  // tail of the tries: a byte and a failure link a state, no node
  // (mutarm/sorttrie.h). The lists that must stay fast have none so long.
  size_t tailmin = 64;
  size_t chunk = 0;           // positions decided per backward run; 0: by the list
  int64_t packedslack = 256;  // confirmation work the prefilter may do ahead of its scanning
};

struct multisearch {
  std::vector<uint32_t> lens;  // by pattern index
  size_t maxlen = 0;           // longest pattern
  size_t chunk = 0;
  int64_t packedslack = 0;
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
  uint64_t backwardto = 0;              // chunks before it are walked backwards: a dense one was
  std::vector<uint32_t> starts;         // where keys may begin in the last forward chunk, by offset
  bool clean = false;                   // chunk is 0 but where starts says
  uint64_t automatonto = 0;             // the prefilter rests before this position
  int64_t credit = 0;                   // the prefilter's: scanning earns it, confirming spends it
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

// The first position in [from, to), inside the chunk, whose record holds
// a match, or to. A chunk worked out forwards (short keys over mostly
// other text) has mostly empty records: there four are tested at a time.
// A backward chunk keeps the one-at-a-time test, where matches come close
// together and the wider one costs more than it saves.
inline uint64_t firstrecord(const searchcursor& c, uint64_t from, uint64_t to) {
  const uint32_t* r = c.chunk.data();
  if (c.clean)
    for (; from + 4 <= to; from += 4) {
      uint64_t two[2];
      memcpy(two, r + (from - c.chunkfrom), sizeof two);
      if ((two[0] | two[1]) != 0) break;
    }
  while (from < to && r[from - c.chunkfrom] == 0) from++;
  return from;
}

// searchon, with its commonest case first and inline: in a run of matches
// the last backward chunk tells the next one, and the positions before it
// need only a look at their records.
inline foundmatch nextmatch(const multisearch& ms, searchcursor& c, const unsigned char* p,
                            uint64_t base, size_t n, uint64_t from) {
  const uint64_t end = base + n;
  if (from - c.chunkfrom < c.chunkto - c.chunkfrom) {
    const uint64_t to = chunkholds(ms, c, end);
    if (uint64_t q = firstrecord(c, from, to); q < to) {
      foundmatch r;
      r.pos = q;
      r.idx = c.chunk[q - c.chunkfrom] - 1;
      r.len = ms.lens[r.idx];
      return r;
    }
    from = std::max(from, to);
  }
  return searchon(ms, c, p, base, n, from);
}
