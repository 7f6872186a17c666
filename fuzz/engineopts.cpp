#include "fuzz/engineopts.h"

#include <cstdio>
#include <cstdlib>

namespace {

uint32_t position(FuzzedDataProvider& fdp) {
  return fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(0, 40)
                           : fdp.ConsumeIntegral<uint32_t>();
}

void print(const char* label, const outcome& r) {
  fprintf(stderr, "%s: read %llu written %llu lines %llu/%llu reps %llu cycles %llu\n", label,
          (unsigned long long)r.st.bytesread, (unsigned long long)r.st.byteswritten,
          (unsigned long long)r.st.linesread, (unsigned long long)r.st.lineswritten,
          (unsigned long long)r.st.numreps, (unsigned long long)r.st.numcycles);
  fprintf(stderr, "  out %zu bytes, progress %zu bytes\n", r.out.size(), r.progress.size());
}

}  // namespace

enginesetup drawsetup(FuzzedDataProvider& fdp) {
  enginesetup s;
  runopts& o = s.o;
  if (fdp.ConsumeBool()) {
    o.startON = true;
    o.startpos = position(fdp);
  }
  if (fdp.ConsumeBool()) {
    o.endON = true;
    o.endpos = position(fdp);
  }
  o.linesON = (o.startON || o.endON) && fdp.ConsumeBool();
  if (fdp.ConsumeBool()) {
    o.limitON = true;
    o.maxreps = position(fdp);
  }
  if (fdp.ConsumeBool()) {
    o.maxrepsON = true;
    o.maxcycles = position(fdp);
  }
  if (fdp.ConsumeBool()) {
    s.stepbytes = fdp.ConsumeIntegralInRange<uint64_t>(1, 16);
    s.pctstep = fdp.ConsumeIntegralInRange<int16_t>(1, 99);
  }
  const size_t blocks[] = {1, 2, 7, 4096};
  s.blocksize = blocks[fdp.ConsumeIntegralInRange<int>(0, 3)];
  return s;
}

void expectsame(const outcome& want, const outcome& got) {
  if (want.out == got.out && want.progress == got.progress &&
      want.st.bytesread == got.st.bytesread && want.st.byteswritten == got.st.byteswritten &&
      want.st.linesread == got.st.linesread && want.st.lineswritten == got.st.lineswritten &&
      want.st.numreps == got.st.numreps && want.st.numcycles == got.st.numcycles)
    return;
  print("oracle", want);
  print("engine", got);
  abort();
}
