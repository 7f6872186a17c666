// A run over many files (the file arguments, the names of a /f list, the
// files under the folders that /r walks): each file is a run of its own,
// the files are spread over the usable processors, and their messages,
// report lines, dry-run lines and outputs come in the order of the names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/runstats.h"

struct stream;

struct fileplan {
  std::vector<const char*> names;  // the file arguments
  const char* list = nullptr;      // /f: the list's name, "" for standard input
  bool walkON = false;             // /r
  bool inplaceON = false;          // /w
  const char* suffix = nullptr;    // /w's backup suffix; null: no backup
  bool dryON = false;              // /d
  bool reportON = false;           // /m: a report line per file
  unsigned threads = 0;            // 0: one per usable processor
  // Files at least this long run alone, on every thread, one after the
  // other (the engine splits them); 0: none does.
  uint64_t widebytes = 0;
};

// A program's engine over one file: copies in to out, replacing, and fills
// st; false when a read or a write failed. Runs on several threads at once.
using fileengine = std::function<bool(stream* in, stream* out, runstats& st)>;

struct filetotals {
  runstats st;         // the sums of every file's counters
  uint64_t files = 0;  // files read through
  int code = 0;        // the exit code of the first file that failed; 0 if none did
};

// Runs engine over every file of plan, writing the outputs one after the
// other to out (without /w or /d), or rewriting each file in place (/w), or
// neither (/d: a line "NAME: N replacements" on standard output for each
// file that would change). A file that fails is told by a message naming
// it, is left as it was, and the run goes on. A failed write to out ends
// the run with the I/O error (exit code 3) after the files before it.
// The list of /f that cannot be opened ends the run before any file is
// touched, with "Error when opening the list of file names." and exit
// code 3.
filetotals runfiles(const fileplan& plan, const fileengine& engine, stream* out);

// "Input Files: N" and "Output File: " with out's name, "<in place>" with
// /w, or "<none>" with /d: the report's first lines for a run over files.
std::string filereportnames(const fileplan& plan, const char* outname, uint64_t files);
