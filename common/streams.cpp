#include "common/streams.h"

#include "common/exitcodes.h"
#include "common/msg.h"
#include "platform/platform.h"

namespace {
const size_t bigbuffer = 256 * 1024;
}

stream* openinput(const runopts& o) {
  if (!o.infile) return stdinput();
  stream* in = sopen(o.infile, "rb");
  if (!in) fail(EXIT_FILESETUP, "Error when opening input.\n");
  return in;
}

stream* openoutput(const runopts& o, stream* const* reads, size_t nreads) {
  for (size_t i = 0; i < nreads; i++) {
    bool same = o.outfile ? samefile(reads[i], o.outfile) : samefile(reads[i], stdoutput());
    if (same) fail(EXIT_FILESETUP, "Output file is also read by this run.\n");
  }
  if (!o.outfile) return stdoutput();
  const char* mode = "wb";
  if (stream* probe = sopen(o.outfile, "rb")) {
    sclose(probe);
    if (o.appendON)
      mode = "ab";
    else if (!o.truncateON)
      fail(EXIT_FILESETUP, "Output file already present.\n");
  }
  stream* out = sopen(o.outfile, mode);
  if (!out) fail(EXIT_FILESETUP, "Error when opening output.\n");
  return out;
}

bool setbuffers(const runopts& o, stream* in, stream* out) {
  if (!o.bufferON) return true;
  return ssetbuf(in, bigbuffer) && ssetbuf(out, bigbuffer);
}

void closestreams(stream* in, stream* out) {
  bool readok = !serror(in);
  if (!sclose(out)) ioabort();
  sclose(in);
  if (!readok) ioabort();
}
