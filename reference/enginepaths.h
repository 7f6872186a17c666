// The engine paths of the multi-pattern search, each named and forced by
// its search parameters: the one table that the tests, the benchmark and
// the fuzz targets run.
#pragma once

#include <span>
#include <string_view>

#include "mutarm/multisearch.h"

struct enginepath {
  const char* name;
  searchparams prm;
};

// Every path: the run's own choice and the automata for a one-pattern
// list; the vector prefilter with each kernel, handing over to short keys
// or to the automaton, or at once; the dense (wide and narrow) and the
// compact automaton run backwards in one chunk or in many, the compact one
// with each kernel of its walks; and the chunks of short keys worked out
// forwards over either automaton (tiny chunks give up at once and go
// backwards for a while) with each kernel.
std::span<const enginepath> enginepaths();

// The path of that name; aborts when there is none.
const enginepath& enginepathnamed(std::string_view name);
