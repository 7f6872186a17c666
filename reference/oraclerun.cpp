/*
 * Wraps either an engine or its step oracle in a lambda of one shape and passes it to memrun, so
 * both sides of a comparison share input, options and progress settings.
 */
#include "reference/oraclerun.h"

#include "reference/stepmulti.h"
#include "reference/stepreplace.h"

memoutcome replmem(bool oracle, const std::string& input, const runsetup& s, const patterns& p) {
  return memrun(input, oracle ? 1 : s.blocksize, s.stepbytes, s.pctstep,
                [&](stream* in, stream* out, runstats& st, progline* pl) {
                  if (oracle)
                    stepreplrun(in, out, s.o, p, st, pl);
                  else
                    replrun(in, out, s.o, p, st, pl, s.blocksize, s.split);
                });
}

// t is taken by value, so changes a run makes to its tables do not carry over into the caller's
// next run.
memoutcome multimem(bool oracle, const std::string& input, const runsetup& s, pattables t,
                    const listsearch* ls) {
  return memrun(input, oracle ? 1 : s.blocksize, s.stepbytes, s.pctstep,
                [&](stream* in, stream* out, runstats& st, progline* pl) {
                  // The oracle is chosen first, so ls has no effect on it.
                  if (oracle)
                    steprunmulti(in, out, s.o, t, st, pl);
                  else if (ls)
                    runprepared(*ls, in, out, s.o, t, st, pl, s.blocksize, s.split);
                  else
                    runmulti(in, out, s.o, t, st, pl, s.blocksize, s.split);
                });
}
