// The single-pattern block engine against the step oracle on arbitrary
// input, patterns and options: same output, counters and progress writes.
// The patterns are set up as the program sets them up: from pattern files
// byte for byte, or from command-line texts through the escapes; a set-up
// that fails must say why, and then nothing runs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "reference/streamrun.h"
#include "fuzz/engineopts.h"
#include "mutar/replace.h"
#include "platform/memstream.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  runsetup s = drawsetup(fdp);
  bool fromfiles = fdp.ConsumeBool();
  std::string oldtext = fdp.ConsumeRandomLengthString(16);
  std::string newtext = fdp.ConsumeRandomLengthString(16);
  std::string input = fdp.ConsumeRemainingBytesAsString();
  runopts setup;
  patterns p;
  patstatus status;
  if (fromfiles) {
    setup.patfileON = true;
    stream* oldfs = smemory(oldtext, 0);
    stream* newfs = smemory(newtext, 0);
    status = getpats(0, nullptr, 0, setup, oldfs, newfs, p);
    sfree(oldfs);
    sfree(newfs);
    if (status.fault != (oldtext.empty() ? patnomemory : patok)) abort();
  } else {
    // A text ends at its NUL; an empty old one is refused (patfile_fuzz
    // checks how).
    oldtext = oldtext.c_str();
    newtext = newtext.c_str();
    if (oldtext.empty()) return 0;
    char* argv[] = {oldtext.data(), newtext.data()};
    status = getpats(2, argv, 0, setup, nullptr, nullptr, p);
    if (status.fault == patbadescape && status.text != oldtext && status.text != newtext) abort();
    if (status.fault != patok && status.fault != patbadescape) abort();
  }
  if (status.fault != patok) return 0;
  // The oracle reads a byte at a time; the engine its block size.
  expectsame(replmem(true, input, s, p), replmem(false, input, s, p));
  return 0;
}
