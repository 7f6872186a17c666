/*
 * Turns fuzz bytes into a run setup and aborts when two outcomes are described differently. The
 * draws consume the input in sequence, so adding or moving one changes what a saved input means.
 */
#include "fuzz/engineopts.h"

#include <cstdio>
#include <cstdlib>

namespace {

uint32_t position(FuzzedDataProvider& fdp) {
  return fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(0, 40)
                           : fdp.ConsumeIntegral<uint32_t>();
}

}  // namespace

runsetup drawsetup(FuzzedDataProvider& fdp) {
  runsetup s;
  s.split = splitparams{uint64_t(1) << 40};
  runopts& o = s.o;
  if (fdp.ConsumeBool()) {
    o.startON = true;
    o.startpos = position(fdp);
  }
  // Drawn independently of the start, so the end may come before it.
  if (fdp.ConsumeBool()) {
    o.endON = true;
    o.endpos = position(fdp);
  }
  // Without a range end the && stops early and no bool is consumed.
  o.linesON = (o.startON || o.endON) && fdp.ConsumeBool();
  if (fdp.ConsumeBool()) {
    o.limitON = true;
    o.maxreps = position(fdp);
  }
  o.reportON = fdp.ConsumeBool();
  if (fdp.ConsumeBool()) {
    // maxrepsON switches on maxcycles; maxreps has limitON.
    o.maxrepsON = true;
    o.maxcycles = position(fdp);
  }
  if (fdp.ConsumeBool()) {
    s.stepbytes = fdp.ConsumeIntegralInRange<uint64_t>(1, 16);
    s.pctstep = fdp.ConsumeIntegralInRange<int16_t>(1, 99);
  }
  const size_t blocks[] = {1, 2, 7, 4096};
  s.blocksize = blocks[fdp.ConsumeIntegralInRange<int>(0, 3)];
  if (fdp.ConsumeBool()) {
    s.split.chunk = fdp.ConsumeIntegralInRange<uint64_t>(1, 16);
    s.split.fewest = 1;
    s.split.reach = fdp.ConsumeIntegralInRange<uint64_t>(1, 4);
    s.split.threads = fdp.ConsumeIntegralInRange<unsigned>(0, 2);
    // Drawing 0 threads leaves threadsON false.
    s.split.threadsON = s.split.threads > 0;
  }
  return s;
}

void expectsame(const memoutcome& want, const memoutcome& got, const std::string& what) {
  // Only the describe texts are compared, so a difference they omit passes unnoticed.
  std::string a = describe(want), b = describe(got);
  if (a == b) return;
  if (!what.empty()) fprintf(stderr, "%s\n", what.c_str());
  fprintf(stderr, "oracle: %s\nengine: %s\n", a.c_str(), b.c_str());
  abort();
}
