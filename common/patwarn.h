// mutarm's warnings about its pattern files.
#pragma once

#include "mutar/patterns.h"

// Tells, while outputON is 1, what the lines of the pattern files lose: the
// first cut line of each file, the old lines that never match (at most 5,
// then how many more), and, once per file, a last piece without a line end
// that was not used.
void warnpatterns(const listnotes& t);
