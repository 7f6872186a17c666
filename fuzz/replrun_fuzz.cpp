// The single-pattern block engine against the step oracle on arbitrary
// input, patterns and options: same output, counters and progress writes.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/engineopts.h"
#include "mutar/replace.h"
#include "reference/stepreplace.h"

namespace {

// The oracle reads a byte at a time; the engine its block size.
memoutcome run(bool oracle, const std::string& input, const enginesetup& s, const patterns& p) {
  return memrun(input, oracle ? 1 : s.blocksize, s.stepbytes, s.pctstep,
                [&](stream* in, stream* out, runstats& st, progline* pl) {
                  if (oracle)
                    stepreplrun(in, out, s.o, p, st, pl);
                  else
                    replrun(in, out, s.o, p, st, pl, s.blocksize);
                });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  enginesetup s = drawsetup(fdp);
  patterns p;
  p.oldpat = fdp.ConsumeRandomLengthString(16);
  p.newpat = fdp.ConsumeRandomLengthString(16);
  if (p.oldpat.empty()) return 0;  // the driver refuses it before the engine runs
  std::string input = fdp.ConsumeRemainingBytesAsString();
  expectsame(run(true, input, s, p), run(false, input, s, p));
  return 0;
}
