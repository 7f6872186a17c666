// Each program's engine and its step oracle over input held in memory,
// under one set-up, as the tests and fuzz targets run them to compare
// their outcomes (reference/memrun.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/getpats.h"
#include "common/runopts.h"
#include "mutarm/multirun.h"
#include "mutarm/pattables.h"
#include "reference/memrun.h"
#include "reference/streamrun.h"

struct runsetup {
  runopts o;
  uint64_t stepbytes = 0;  // 0: no progress line
  int16_t pctstep = 5;
  // The engine's reads and blocks (0: the input at once, the engine's own
  // blocks); an oracle reads a byte at a time.
  size_t blocksize = 0;
  splitparams split;
};

// mutar's engine, or with oracle its step oracle.
memoutcome replmem(bool oracle, const std::string& input, const runsetup& s, const patterns& p);

// mutarm's engine, over ls where it is given (else the search runmulti
// makes), or with oracle its step oracle. t is the run's own: a cycling
// run translates its lines on first use.
memoutcome multimem(bool oracle, const std::string& input, const runsetup& s, pattables t,
                    const listsearch* ls = nullptr);
