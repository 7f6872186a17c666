// Run options, progress settings and block sizes drawn from fuzz input for
// the engine targets, and the comparison of an engine with its oracle.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "common/runopts.h"
#include "common/runstats.h"
#include "engine/splitrun.h"
#include "reference/memrun.h"

struct enginesetup {
  runopts o;
  uint64_t stepbytes = 0;  // 0: no progress line
  int16_t pctstep = 5;
  size_t blocksize = 0;
  splitparams split{uint64_t(1) << 40};  // no split unless drawn
};

// Ranges in bytes or lines (mostly small, sometimes any 32-bit value), a
// cap, a cycle limit, a progress line with small steps, and block sizes 1,
// 2, 7 or 4096 (more than any fuzz input; the engines' own 256 KiB blocks
// make a run a hundred times slower under the sanitizers); and a split run
// (which the thresholds turn into one pass) in chunks of 1 to 16 bytes,
// on the calling thread or on one or two threads.
enginesetup drawsetup(FuzzedDataProvider& fdp);

// Aborts with the case (what) and both outcomes on standard error when
// they differ.
void expectsame(const memoutcome& want, const memoutcome& got, const std::string& what = "");
