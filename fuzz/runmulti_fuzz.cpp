// The multi-pattern block engine against the step oracle on arbitrary
// input, pattern lists and options: same output, counters and progress
// writes. In cycling mode the replacements are kept as lines read and are
// translated (literally, so that no escape can end the run) on first use.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "fuzz/engineopts.h"
#include "mutarm/multirun.h"
#include "reference/stepmulti.h"

namespace {

// The oracle reads a byte at a time; the engine its block size.
memoutcome run(bool oracle, const std::string& input, const enginesetup& s, pattables t) {
  return memrun(input, oracle ? 1 : s.blocksize, s.stepbytes, s.pctstep,
                [&](stream* in, stream* out, runstats& st, progline* pl) {
                  if (oracle)
                    steprunmulti(in, out, s.o, t, st, pl);
                  else
                    runmulti(in, out, s.o, t, st, pl, s.blocksize);
                });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  enginesetup s = drawsetup(fdp);
  pattables t;
  memset(t.firstbyte, 1, sizeof t.firstbyte);
  t.cycling = fdp.ConsumeBool();
  t.literalsON = true;
  for (int n = fdp.ConsumeIntegralInRange<int>(1, 8); n > 0; n--) {
    t.oldpats.push_back(fdp.ConsumeRandomLengthString(8));
    if (!t.oldpats.back().empty()) t.firstbyte[static_cast<unsigned char>(t.oldpats.back()[0])] = 0;
  }
  for (int n = fdp.ConsumeIntegralInRange<int>(0, 8); n > 0; n--) {
    std::string p = fdp.ConsumeRandomLengthString(8);
    // In cycling mode an entry is the line as read, newline included.
    t.newpats.push_back(t.cycling ? p + "\n" : p);
    t.newready.push_back(!t.cycling);
  }
  std::string input = fdp.ConsumeRemainingBytesAsString();
  expectsame(run(true, input, s, t), run(false, input, s, t));
  return 0;
}
