// The single-pattern block engine against the step oracle on arbitrary
// input, patterns and options: same output, counters and progress writes.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/engineopts.h"
#include "mutar/replace.h"
#include "platform/platform.h"
#include "reference/stepreplace.h"

namespace {

outcome run(bool oracle, const std::string& input, const enginesetup& s, const patterns& p) {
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
    stepreplrun(in, out, s.o, p, r.st, plp);
  else
    replrun(in, out, s.o, p, r.st, plp, s.blocksize);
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
  patterns p;
  p.oldpat = fdp.ConsumeRandomLengthString(16);
  p.newpat = fdp.ConsumeRandomLengthString(16);
  if (p.oldpat.empty()) return 0;  // the driver refuses it before the engine runs
  std::string input = fdp.ConsumeRemainingBytesAsString();
  expectsame(run(true, input, s, p), run(false, input, s, p));
  return 0;
}
