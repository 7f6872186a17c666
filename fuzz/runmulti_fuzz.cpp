// The multi-pattern block engine against the step oracle on arbitrary
// input, pattern lists and options: same output, counters and progress
// writes. The replacements are lines of arbitrary text, translated through
// the escapes or under /L: at set-up in buffered mode, on first use in
// cycling mode. A line that does not translate would end the run when it is
// first used; its status must name it, and the run then takes every line
// literally.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reference/streamrun.h"
#include "fuzz/engineopts.h"
#include "mutarm/multirun.h"
#include "reference/enginepaths.h"
#include "reference/listcase.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  runsetup s = drawsetup(fdp);
  const size_t path = fdp.ConsumeIntegralInRange<size_t>(0, enginepaths().size() - 1);
  pattables t;
  t.cycling = fdp.ConsumeBool();
  t.literalsON = fdp.ConsumeBool();
  for (int n = fdp.ConsumeIntegralInRange<int>(1, 8); n > 0; n--)
    t.oldpats.push(fdp.ConsumeRandomLengthString(8));
  markfirstbytes(t);
  // Each line as read, without its line end.
  std::vector<std::string> lines;
  for (int n = fdp.ConsumeIntegralInRange<int>(0, 8); n > 0; n--)
    lines.push_back(fdp.ConsumeRandomLengthString(8));
  std::string pat;
  for (const std::string& l : lines) {
    patstatus status = storepat(l, t.literalsON, pat);
    if (status.fault == patok) continue;
    if (status.fault != patbadescape || status.text != l) abort();
    t.literalsON = true;
  }
  for (const std::string& l : lines) {
    if (t.cycling) {
      t.newpats.push(l);
    } else if (storepat(l, t.literalsON, pat).fault != patok) {
      abort();
    } else {
      t.newpats.push(pat);
    }
    t.newready.push_back(!t.cycling);
  }
  std::string input = fdp.ConsumeRemainingBytesAsString();
  // The oracle reads a byte at a time; the engine its block size, on the
  // search path drawn from the table of paths: the first is the one a run
  // picks, made by runmulti as a run makes it.
  listsearch ls;
  if (path != 0) preparesearch(ls, t, enginepaths()[path].prm);
  expectsame(multimem(true, input, s, t), multimem(false, input, s, t, path != 0 ? &ls : nullptr),
             showcase(enginepaths()[path].name, t.oldpats, input, s.o));
  return 0;
}
