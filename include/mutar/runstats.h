// The counters of one run. They are 64-bit so that inputs beyond 4 GiB count
// right.
#pragma once

#include <cstdint>

struct runstats {
  uint64_t bytesread = 0;     // bytes taken from the input, look-ahead included
  uint64_t byteswritten = 0;  // bytes written to the output, replacements included
  uint64_t linesread = 0;     // 1 once a byte was read, plus one per newline read
  uint64_t lineswritten = 0;  // 1 once a byte was read, plus one per newline written
  // (both left 0 without engineopts' linecountON)
  uint64_t numreps = 0;       // matches replaced or removed
  // Scans of the pattern list (positions whose byte begins a pattern),
  // counted only with engineopts' countcyclesON.
  uint64_t numcycles = 0;
};
