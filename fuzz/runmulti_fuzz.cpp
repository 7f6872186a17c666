// The multi-pattern block engine against the step oracle on arbitrary
// input, pattern lists and options: same output, counters and progress
// writes. In cycling mode the replacements are kept as lines read and are
// translated (literally, so that no escape can end the run) on first use.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "fuzz/engineopts.h"
#include "mutarm/multirun.h"
#include "platform/platform.h"
#include "reference/stepmulti.h"

namespace {

outcome run(bool oracle, const std::string& input, const enginesetup& s, pattables t) {
  stream* in = smemory(input, oracle ? 1 : s.blocksize);
  stream* out = smemoryout(oracle ? 0 : 4096);
  stream* console = smemoryout(0);
  progline pl;
  pl.stepbytes = s.stepbytes;
  pl.pctstep = s.pctstep;
  pl.console = console;
  progline* plp = s.stepbytes ? &pl : nullptr;
  outcome r;
  if (oracle)
    steprunmulti(in, out, s.o, t, r.st, plp);
  else
    runmulti(in, out, s.o, t, r.st, plp, s.blocksize);
  r.out = smemorybytes(out);
  r.progress = smemorybytes(console);
  sfree(in);
  sfree(out);
  sfree(console);
  return r;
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
