// The multi-pattern replace loop that follows the run's steps literally;
// the block engine must give the same bytes, counters and progress writes.
#pragma once

#include "mutarm/multirun.h"

void steprunmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st,
                  progline* pl);
