/*
 * Puts a caller's engine between memory streams, then gathers its output, progress text and
 * counters into one memoutcome, which describe turns into a line of text that can be compared.
 */
#include "reference/memrun.h"

#include "platform/memstream.h"

memoutcome memrun(const std::string& input, size_t readsize, uint64_t stepbytes, int16_t pctstep,
                  const std::function<void(stream*, stream*, runstats&, progline*)>& engine,
                  bool outapart) {
  stream* in = smemory(input, readsize);
  stream* out = smemoryout(4096, outapart);
  stream* console = smemoryout(0);
  progline pl;
  pl.stepbytes = stepbytes;
  pl.pctstep = pctstep;
  pl.console = console;
  memoutcome r;
  // With stepbytes 0 the engine gets a null progline and so no way to the console stream, which
  // leaves progress empty.
  engine(in, out, r.st, stepbytes ? &pl : nullptr);
  // Both streams' bytes must be taken before sfree below.
  r.out = smemorybytes(out);
  r.progress = smemorybytes(console);
  sfree(in);
  sfree(out);
  sfree(console);
  return r;
}

namespace {
std::string printable(const std::string& s) {
  static const char hex[] = "0123456789abcdef";
  std::string p = "\"";
  // Unsigned, so that c >> 4 stays within 0 to 15: byte 0xff gives \xff, a newline \x0a.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      p += char(c);
    } else {
      p += "\\x";
      p += hex[c >> 4];
      p += hex[c & 15];
    }
  }
  return p + "\"";
}
}  // namespace

std::string describe(const memoutcome& r) {
  return "out=" + printable(r.out) + " progress=" + printable(r.progress) +
         " read=" + std::to_string(r.st.bytesread) + " written=" + std::to_string(r.st.byteswritten) +
         " lines=" + std::to_string(r.st.linesread) + "/" + std::to_string(r.st.lineswritten) +
         " reps=" + std::to_string(r.st.numreps) + " cycles=" + std::to_string(r.st.numcycles);
}
