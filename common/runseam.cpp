/*
 * Adapts the platform's streams to the callback records that the engines read and write through,
 * and turns a failed run's status into the end of the process. Each callback gets its object back
 * as an untyped context: a streaminput for input, the bare stream for output, the progline for
 * progress. The casts must therefore match what streamsource, streamsink and engineoptsfrom store.
 */
#include "common/runseam.h"

#include "common/msg.h"
#include "common/patstatus.h"
#include "platform/platform.h"

namespace {

int64_t streamread(void* context, unsigned char* p, size_t n) {
  stream* s = static_cast<streaminput*>(context)->s;
  size_t k = sread(s, p, n);
  // A read that got some bytes hands them over even if an error followed; without the -1,
  // inputwindow::fill would take a failed empty read for the end of the input.
  if (k == 0 && serror(s)) return -1;
  return int64_t(k);
}

int64_t streamlength(void* context) {
  const streaminput& in = *static_cast<streaminput*>(context);
  return in.parts > 0 ? in.parts : slength(in.s);
}

int64_t streamreadat(void* context, uint64_t pos, unsigned char* p, size_t n) {
  return sreadat(static_cast<streaminput*>(context)->s, pos, p, n);
}

bool streamwrite(void* context, const unsigned char* p, size_t n) {
  return swrite(static_cast<stream*>(context), p, n);
}

int64_t streamtell(void* context) { return swritesapart(static_cast<stream*>(context)); }

size_t streamwriteat(void* context, uint64_t pos, const unsigned char* p, size_t n) {
  return swriteat(static_cast<stream*>(context), pos, p, n);
}

bool streamendat(void* context, uint64_t pos) { return sendat(static_cast<stream*>(context), pos); }

void progressstep(void* context, uint64_t steps, uint64_t numreps) {
  progstep(*static_cast<progline*>(context), steps, numreps);
}

}  // namespace

bytesource streamsource(streaminput& in) {
  in.parts = spartsize(in.s);
  // Without a positive part size the source offers no positioned read, and streamlength falls back
  // to slength.
  return {&in, streamread, streamlength, in.parts > 0 ? streamreadat : nullptr};
}

bytesink streamsink(stream* out) {
  return {out, streamwrite, streamtell, streamwriteat, streamendat};
}

engineopts engineoptsfrom(const runopts& o, progline* pl, bool countcycles, bool showlines) {
  engineopts e;
  e.startON = o.startON;
  e.endON = o.endON;
  e.linesON = o.linesON;
  e.startpos = o.startpos;
  e.endpos = o.endpos;
  e.limitON = o.limitON;
  e.maxreps = o.maxreps;
  // A run counts its scans only where they show: in the report, or
  // through the cycle limit.
  e.countcyclesON = countcycles && (o.reportON || o.maxrepsON);
  // The limit needs the count: whenever this is set, countcyclesON above is set too.
  e.cyclelimitON = countcycles && o.maxrepsON;
  e.maxcycles = o.maxcycles;
  if (pl) e.progress = {pl->stepbytes, progressstep, pl};
  e.linecountON = showlines;
  return e;
}

void checkrun(const runstatus& s) {
  switch (s.fault) {
    case runok:
      return;
    case runreadfailed:
    case runwritefailed:
      // ioabort must not return: nothing here stops control from falling into the next case.
      ioabort();
    case runbadescape:
      checkpat({patbadescape, s.text});
      return;
    case runoldunread:
      checkpat({patoldunread});
      return;
    case runnewunread:
      checkpat({patnewunread});
      return;
    case runnomemory:
    case runnopattern:
      checkpat({patnomemory});
      return;
  }
}
