// Runs an engine over input held in memory, as the tests and fuzz targets
// do to compare the block engines with the step engines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/progress.h"
#include "common/runstats.h"

struct stream;

struct memoutcome {
  std::string out;       // bytes written to the output
  std::string progress;  // bytes written by the progress line
  runstats st;
};

// The input arrives in reads of at most readsize bytes (0: all at once);
// stepbytes 0 runs without a progress line; outapart: the output writes
// apart, as a regular file opened by name does.
memoutcome memrun(
    const std::string& input, size_t readsize, uint64_t stepbytes, int16_t pctstep,
    const std::function<void(stream* in, stream* out, runstats& st, progline* pl)>& engine,
    bool outapart = false);

// Everything an outcome holds, printable, for comparing two of them.
std::string describe(const memoutcome& r);
