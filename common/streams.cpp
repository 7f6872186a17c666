#include "common/streams.h"

#include <cstdlib>
#include <cstring>

#include "common/compat.h"
#include "common/exitcodes.h"
#include "common/msg.h"
#include "platform/platform.h"

namespace {
const size_t bigbuffer = 256 * 1024;
}

void stdiomode() {
  const char* mode = getenv("MUTAR_STDIO");
  bool given = mode && *mode != '\0';
  bool legal = !given || strcmp(mode, "text") == 0 || strcmp(mode, "binary") == 0;
  // An illegal value is told in the mode's own default.
  bool text = given && legal ? strcmp(mode, "text") == 0 : dosON;
  if (!text) stdbinary();
  if (!legal) failalways(EXIT_BADVALUE, "Illegal MUTAR_STDIO value: %s\n", mode);
}

stream* openinput(const runopts& o) {
  if (!o.infile) return stdinput();
  stream* in = sopen(o.infile, "rb");
  if (!in) fail(EXIT_FILESETUP, "Error when opening input.\n");
  return in;
}

outplan probeoutput(const runopts& o, stream* const* reads, size_t nreads) {
  for (size_t i = 0; i < nreads; i++) {
    bool same = o.outfile ? samefile(reads[i], o.outfile) : samefile(reads[i], stdoutput());
    if (same) fail(EXIT_FILESETUP, "Output file is also read by this run.\n");
  }
  outplan plan;
  if (!o.outfile) return plan;
  plan.name = o.outfile;
  // /a and /t take the file whether or not it is there ("ab" and "wb"
  // create an absent one). Otherwise presence is the file system's answer,
  // never an open: a file that cannot be read is still there, and opening
  // a FIFO would wait for its other end.
  if (o.appendON)
    plan.mode = "ab";
  else if (o.truncateON)
    plan.mode = "wb";
  else if (spresent(o.outfile))
    fail(EXIT_FILESETUP, "Output file already present.\n");
  else
    plan.mode = "wbx";
  return plan;
}

stream* openoutput(const outplan& plan) {
  if (!plan.name) return stdoutput();
  stream* out = sopen(plan.name, plan.mode);
  // A file that took the name after the probe is not emptied unasked.
  if (!out && strchr(plan.mode, 'x') && spresent(plan.name))
    fail(EXIT_FILESETUP, "Output file already present.\n");
  if (!out) fail(EXIT_FILESETUP, "Error when opening output.\n");
  return out;
}

bool setbuffer(const runopts& o, stream* s) { return !o.bufferON || ssetbuf(s, bigbuffer); }

void closestreams(stream* in, stream* out) {
  bool readok = !serror(in);
  if (!sclose(out)) ioabort();
  sclose(in);
  if (!readok) ioabort();
}

void warninputend() {
  static const char text[] =
      "Standard input ended at a 0x1A byte: the bytes after it were not read.\n";
  if (outputON == 1 && spastmark(stdinput()))
    messagebytes(reinterpret_cast<const unsigned char*>(text), sizeof text - 1);
}
