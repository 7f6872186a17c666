// The pattern tables of the multi-pattern replacer: old patterns read one
// per line from OldPatFile, their replacements from NewPatFile, paired by
// line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/patstatus.h"
#include "mutar/bytes.h"
#include "mutar/patterns.h"
#include "mutarm/patlist.h"
#include "mutarm/sorttrie.h"

struct pattables {
  // One entry per line of OldPatFile, in file order. An empty one keeps its
  // line number for the pairing but is never tried.
  patlist oldpats;
  // newpats[i] replaces oldpats[i]; a match of a line that has no entry
  // here, or an empty one, is stripped. In cycling mode the entries hold
  // the lines as read until newready says they were translated.
  patlist newpats;
  std::vector<bool> newready;
  bool cycling = false;     // OldPatFile has more lines than bufpats
  bool literalsON = false;  // /L: lines are taken byte for byte
  // 1: no old pattern begins with this byte, so no scan is needed there.
  unsigned char firstbyte[256];
  // Under the DOS rules, the file ended in a non-empty piece without a
  // line end where a line was wanted: a piece that is no pattern, most
  // likely by mistake.
  bool oldtailunused = false;
  bool newtailunused = false;
  // Under the DOS rules, the number of the first line of each file that
  // the strsize limit cut into pieces (its first piece's), 0 for none; in
  // NewPatFile only among the lines that pair with an old line.
  uint64_t oldcutline = 0;
  uint64_t newcutline = 0;
  // The old lines that can never match, since an earlier line begins them;
  // the search set-up finds them (runmulti).
  lostkeys shadowed;
};

// Turns one line, its line end already taken off, into a pattern in slot:
// byte for byte under literalsON, else through the escapes. An illegal
// escape gives patbadescape with the line as typed.
patstatus storepat(std::string_view line, bool literalsON, std::string& slot);

// Reads both pattern files (newfs may be null) into t, anew, and chooses
// the mode: cycling when OldPatFile holds more than bufpats lines. Every
// OldPatFile line is translated here; NewPatFile lines are translated here
// in buffered mode and on first use in cycling mode. Under the DOS rules
// (o.dosON) a line is at most strsize - 1 bytes (strsize >= 3), its
// newline included; a longer one arrives as pieces that count as lines,
// each losing its last byte, and a last line that runs into the end of the
// file is never used. Otherwise a line is read whole however long it is, a
// CR right before its LF is dropped, and a last line without a line end is
// a line. Stops at the first failure: a failed read gives patoldunread or
// patnewunread, an illegal escape patbadescape.
patstatus loadpats(const bytesource& oldfs, const bytesource* newfs, const filerules& o,
                   pattables& t);

// Sets np to the replacement for a match of old pattern i, or to none when
// the match is stripped, having no line; leaves t as it is: in cycling mode
// a line not yet translated is translated into scratch, where np then
// points, and an illegal escape gives patbadescape (np none).
patstatus newpatin(const pattables& t, size_t i, std::string& scratch,
                   std::optional<std::string_view>& np);

// Sets np to the replacement for a match of old pattern i, or to none when
// the match is stripped, having no line. In cycling mode the line is
// translated here the first time it is used, so an illegal escape in it
// shows only then, as patbadescape (np none, the line kept as read).
patstatus newpat(pattables& t, size_t i, std::optional<std::string_view>& np);
