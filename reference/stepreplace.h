// The single-pattern replace loop that follows the run's steps literally,
// one byte per read; the fast engine must give the same bytes, counters and
// progress writes.
#pragma once

#include "common/getpats.h"
#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"

struct stream;

void stepreplrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
                 progline* pl);
