// The multi-pattern replace loop that follows the run's steps literally;
// the block engine must give the same bytes, counters and progress writes.
#pragma once

#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"
#include "mutarm/pattables.h"

struct stream;

void steprunmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st,
                  progline* pl);
