// The counters of one run, as the library keeps them.
#pragma once

#include "mutar/runstats.h"
