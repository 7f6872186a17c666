// mutar's pattern set-up on arbitrary pattern files (/O and /R, taken whole
// through streams with small buffers, now and then stretched to the size
// limit or one byte past it) and on arbitrary command-line texts: getpats
// must give the patterns byte for byte, or the status the input calls for.
// Only the two cases that end the run before any pattern is read (no /O
// file, an empty old text that translates) are left out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reference/streamrun.h"
#include "common/notation.h"
#include "mutar/replace.h"
#include "platform/memstream.h"
#include "platform/platform.h"

namespace {

const size_t maxpatfile = 32767;

// detstr's verdict on text, and its bytes when legal.
patstatus translated(const std::string& text, std::string& bytes) {
  std::vector<unsigned char> out(text.size() + 1);
  size_t count = 0;
  patstatus s =
      detstr(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(), count);
  bytes.assign(reinterpret_cast<char*>(out.data()), s.fault == patok ? count : 0);
  return s;
}

// The file as drawn, or (how 1) padded out to the limit or (how 2) to one
// byte past it.
std::string stretched(std::string bytes, int how) {
  if (how == 1) bytes.resize(maxpatfile, 'x');
  if (how == 2) bytes.resize(maxpatfile + 1, 'x');
  return bytes;
}

void expectstatus(const patstatus& got, patfault fault, const std::string& text) {
  if (got.fault != fault || got.text != text) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  runopts o;
  patterns p;
  if (fdp.ConsumeBool()) {
    size_t bufsize = fdp.ConsumeIntegralInRange<size_t>(0, 9);
    bool withnew = fdp.ConsumeBool();
    // Mostly as drawn: a stretched file costs a 32 KiB read.
    int oldhow = fdp.ConsumeIntegralInRange<int>(0, 15);
    int newhow = fdp.ConsumeIntegralInRange<int>(0, 15);
    std::string newbytes = stretched(fdp.ConsumeRandomLengthString(4096), newhow);
    std::string oldbytes = stretched(fdp.ConsumeRemainingBytesAsString(), oldhow);
    o.patfileON = true;
    stream* oldfs = smemory(oldbytes, bufsize);
    stream* newfs = withnew ? smemory(newbytes, bufsize) : nullptr;
    patstatus s = getpats(0, nullptr, 0, o, oldfs, newfs, p);
    sfree(oldfs);
    if (newfs) sfree(newfs);
    if (oldbytes.size() > maxpatfile) {
      expectstatus(s, patoldunread, "");
    } else if (oldbytes.empty()) {
      expectstatus(s, patnomemory, "");
    } else if (withnew && newbytes.size() > maxpatfile) {
      expectstatus(s, patnewunread, "");
    } else {
      expectstatus(s, patok, "");
      if (p.oldpat != oldbytes || p.newpat != (withnew ? newbytes : "")) abort();
    }
    return 0;
  }
  // Command-line texts end at their NUL.
  std::string oldtext = fdp.ConsumeRandomLengthString(4096).c_str();
  bool withnew = fdp.ConsumeBool();
  std::string newtext = fdp.ConsumeRemainingBytesAsString().c_str();
  std::string oldbytes, newbytes;
  patstatus oldstatus = translated(oldtext, oldbytes);
  patstatus newstatus = withnew ? translated(newtext, newbytes) : patstatus{};
  // The old text is checked first, then the new one, then the old one's
  // length.
  patstatus want = oldstatus.fault != patok ? oldstatus : newstatus;
  if (oldtext.empty() && want.fault == patok) want = {patoldempty};
  std::vector<char*> argv = {const_cast<char*>("mutar"), oldtext.data()};
  if (withnew) argv.push_back(newtext.data());
  patstatus s = getpats(int(argv.size()), argv.data(), 1, o, nullptr, nullptr, p);
  expectstatus(s, want.fault, want.text);
  if (s.fault == patok && (p.oldpat != oldbytes || p.newpat != newbytes)) abort();
  return 0;
}
