// The single-pattern replacer: one old pattern and its replacement over
// the step clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/singlesearch.h"
#include "engine/stepclock.h"
#include "mutar/bytes.h"
#include "mutar/options.h"
#include "mutar/runstats.h"
#include "mutar/status.h"

// The one pattern, prepared: it owns its bytes.
struct onepattern {
  std::string oldpat;  // not empty
  std::string newpat;  // empty: every match is removed
  singlepattern search{};
  replacement news{};
};

// Prepares p for oldpat (not empty) and newpat.
void prepone(onepattern& p, std::string_view oldpat, std::string_view newpat);

// Copies in to out, replacing every match of the old pattern by the new
// one, within the range and cap of o; sets st, and its numcycles (the
// positions that hold the pattern's first byte) where o counts cycles. A
// source whose parts read apart runs split on several threads where it
// may (engine/splitrun). Fails with a failed read or write, the output
// holding what the run produced before it.
runstatus replrun(const bytesource& in, const bytesink& out, const engineopts& o,
                  const onepattern& p, runstats& st);

// replrun as a stepped run over a push source (never split); p, o and st
// must outlive it.
steppedrun steppedone(const bytesource& in, const bytesink& out, const engineopts& o,
                      const onepattern& p, runstats& st);
