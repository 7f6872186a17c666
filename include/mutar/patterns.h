// A pattern list: old patterns in priority order, each with its
// replacement. At each input position the first old pattern in the list
// that matches there wins; a missing replacement removes the match. Once
// built a list never changes, and any number of runs on any threads may
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "mutar/bytes.h"
#include "mutar/status.h"

struct listcore;     // the library's own
struct searchparams; // the search's sizes, which the library's tests force

struct patternlist {
  std::shared_ptr<const listcore> core;
};

// One entry of a list given as byte strings (any byte, NUL included).
struct patternpair {
  std::string_view oldpat;  // empty: never tried, but it keeps its place
  std::string_view newpat;
  bool newON = true;  // false: the match is removed
};

// Builds a list of the pairs, in that order. Fails with runnopattern when
// every old pattern is empty.
runstatus makelist(const std::vector<patternpair>& pairs, patternlist& l,
                   const searchparams* tuning = nullptr);

// How the multi-pattern program reads its pattern files: one pattern a
// line, line n of the new file replacing line n of the old one.
struct filerules {
  bool escapesON = true;   // false: the lines are taken byte for byte
  uint32_t strsize = 1000; // under dosON, a line holds at most strsize - 1 bytes with its
                           // newline (>= 3); a longer one comes in pieces that count as lines
  // More old lines than this: a new line is translated only when a match
  // first uses it (an illegal escape shows then, as the run's status).
  uint16_t bufpats = 10;
  // Runs with a threshold (hasthreshold) will come: the list is built for
  // their look-ahead now. false: the first such run builds it.
  bool depthsON = true;
  // The DOS rules: lines cut at strsize, each piece losing its last byte,
  // and a last line without a line end not used. false: a line ends at a
  // LF, which takes a CR right before it along, is never cut, and the last
  // one needs no line end.
  bool dosON = false;
};

// What a list read from files loses, for a program's warnings.
struct listnotes {
  // Under dosON: the first line of the old file cut into pieces, 0: none.
  uint64_t oldcutline = 0;
  uint64_t newcutline = 0;  // the same in the new file, among the lines that pair
  bool oldtailunused = false;  // under dosON: the file ended in a piece without a line end
  bool newtailunused = false;
  // Old lines (from 0) that never match since an earlier one (by) begins
  // them: the first few, and how many in all.
  struct shadow {
    uint64_t line, by;
  };
  std::vector<shadow> shadowed;
  uint64_t shadowcount = 0;
  bool cycling = false;  // more old lines than bufpats
};

// Reads a list from the two pattern files (newfile may be null: every
// match removed) by the rules. Every old line is translated here, and the
// new lines unless the list cycles; reads stop at the last line wanted.
// Fails with runoldunread or runnewunread when a file does not read
// through, runbadescape with the line as typed.
runstatus readlist(const bytesource& oldfile, const bytesource* newfile, const filerules& rules,
                   patternlist& l, const searchparams* tuning = nullptr);

// readlist over two file images held in memory, taken byte for byte (no
// CR dropped, no end at 0x1A).
runstatus imagelist(std::string_view oldimage, const std::string_view* newimage,
                    const filerules& rules, patternlist& l,
                    const searchparams* tuning = nullptr);

// What reading the list noted; the shadowed lines as the search found them.
const listnotes& notesof(const patternlist& l);

// The longest old pattern (at least 1).
size_t longestof(const patternlist& l);

// Translates the escapes of text into bytes ("\x0d", "\n", "\\" ...);
// fails with runbadescape and the text as typed.
runstatus unescape(std::string_view text, std::string& bytes);
