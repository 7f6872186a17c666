// mutar's pattern set-up on arbitrary pattern files (/O and /R, taken whole
// through streams with small buffers) and on arbitrary command-line texts.
// Inputs that end the run by design (an empty or oversized file, an illegal
// escape, an empty old pattern) are left out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/notation.h"
#include "fuzz/escapes.h"
#include "mutar/replace.h"
#include "platform/memstream.h"
#include "platform/platform.h"

namespace {

const size_t maxpatfile = 32767;

std::string translated(const std::string& text) {
  std::vector<unsigned char> out(text.size() + 1);
  return std::string(
      reinterpret_cast<char*>(out.data()),
      detstr(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data()));
}

bool legal(const std::string& s) {
  return legalescapes(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  runopts o;
  if (fdp.ConsumeBool()) {
    size_t bufsize = fdp.ConsumeIntegralInRange<size_t>(0, 9);
    bool withnew = fdp.ConsumeBool();
    std::string newbytes = fdp.ConsumeRandomLengthString(maxpatfile);
    std::string oldbytes = fdp.ConsumeRemainingBytesAsString();
    if (oldbytes.empty() || oldbytes.size() > maxpatfile) return 0;
    o.patfileON = true;
    stream* oldfs = smemory(oldbytes, bufsize);
    stream* newfs = withnew ? smemory(newbytes, bufsize) : nullptr;
    patterns p = getpats(0, nullptr, 0, o, oldfs, newfs);
    if (p.oldpat != oldbytes || p.newpat != (withnew ? newbytes : "")) abort();
    sfree(oldfs);
    if (newfs) sfree(newfs);
    return 0;
  }
  // Command-line texts end at their NUL.
  std::string oldtext = fdp.ConsumeRandomLengthString(4096).c_str();
  bool withnew = fdp.ConsumeBool();
  std::string newtext = fdp.ConsumeRemainingBytesAsString().c_str();
  if (oldtext.empty() || !legal(oldtext) || (withnew && !legal(newtext))) return 0;
  std::vector<char*> argv = {const_cast<char*>("mutar"), oldtext.data()};
  if (withnew) argv.push_back(newtext.data());
  patterns p = getpats(int(argv.size()), argv.data(), 1, o, nullptr, nullptr);
  if (p.oldpat != translated(oldtext) || p.newpat != (withnew ? translated(newtext) : "")) abort();
  return 0;
}
