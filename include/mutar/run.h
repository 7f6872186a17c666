// Running a pattern list over bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "mutar/bytes.h"
#include "mutar/options.h"
#include "mutar/patterns.h"
#include "mutar/runstats.h"
#include "mutar/status.h"

// Copies in to out, replacing at each position within the range, cap and
// cycle limit of o the first old pattern of l that matches there by its
// replacement; the replacements are never rescanned. A source whose parts
// read apart runs split where cansplit(o) allows. Sets st. On a failure the
// output holds what the run produced before it, and nothing of the run is
// left behind.
runstatus runlist(const patternlist& l, const bytesource& in, const bytesink& out,
                  const engineopts& o, runstats& st);

// runlist from memory to memory.
runstatus replacein(const patternlist& l, std::string_view input, std::string& output,
                    const engineopts& o, runstats& st);

// A run that is handed its input in pieces of any size: start it, feed it,
// finish it. Its output goes to the sink as it is produced; the list must
// outlive it. Never splits.
struct pushrun;
struct pushdeleter {
  void operator()(pushrun* p) const;
};
using pushhandle = std::unique_ptr<pushrun, pushdeleter>;

pushhandle pushstart(const patternlist& l, const bytesink& out, const engineopts& o);
// Takes the next n bytes of input. After a fault every call returns it.
runstatus pushfeed(pushrun& p, const unsigned char* bytes, size_t n);
// Ends the input, writes the rest of the output and sets st.
runstatus pushfinish(pushrun& p, runstats& st);
