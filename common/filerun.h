// A run over many files (the file arguments, the names of a /f list, the
// files under the folders that /r walks): each file is a run of its own,
// the files are spread over the usable processors, and their messages,
// report lines, dry-run lines and outputs come in the order of the names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mutar/options.h"
#include "mutar/patterns.h"
#include "mutar/runstats.h"
#include "mutar/status.h"

struct progline;
struct stream;

struct fileplan {
  std::vector<const char*> names;  // the file arguments
  const char* list = nullptr;      // /f: the list's name, "" for standard input
  bool walkON = false;             // /r
  bool inplaceON = false;          // /w
  const char* suffix = nullptr;    // /w's backup suffix; null: no backup
  bool dryON = false;              // /d
  bool reportON = false;           // /m: a report line per file
  int16_t pctstep = 0;             // /p's step; 0: no progress line
};

struct filetotals {
  runstats st;         // the sums of every file's counters
  uint64_t files = 0;  // files read through
  int code = 0;        // the exit code of the first file that failed; 0 if none did
  // A fault that ends the whole run (memory, an illegal escape met late),
  // after the files before it; runok when none came.
  runstatus fatal;
};

// Runs list over every file of plan with the options e, each file a run of
// its own, writing the outputs one after the other to out (without /w or
// /d), or rewriting each file in place (/w), or neither (/d: a line "NAME:
// N replacements" on standard output for each file that would change). A
// file that fails is told by a message naming it, is left as it was, and
// the run goes on. A failed write to out ends the run with the I/O error
// (exit code 3) after the files before it. The list of /f that cannot be
// opened ends the run before any file is touched, with "Error when opening
// the list of file names." and exit code 3. With a progress step the
// files run one after the other, and the line counts over the bytes of all
// of them.
filetotals runfiles(const fileplan& plan, const patternlist& list, const engineopts& e,
                    stream* out);

// "Input Files: N" and "Output File: " with out's name, "<in place>" with
// /w, or "<none>" with /d: the report's first lines for a run over files.
std::string filereportnames(const fileplan& plan, const char* outname, uint64_t files);
