// The straightforward single-pattern replace loop, kept as the oracle that
// the fast engine is checked against. It works in steps on a front byte,
// exactly as the run's counters must show them: a match attempt reads ahead
// only while the comparison keeps succeeding, one byte past the last byte
// compared, and the range guards look at bytesread and linesread with that
// look-ahead included. So a front byte near the end bound can be passed
// without an attempt although it lies inside the range, and a match may run
// past the bound. The work buffer holds the front byte and the look-ahead
// bytes behind it: never more than oldlen + 1.
#include "reference/stepreplace.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/exitcodes.h"
#include "common/msg.h"
#include "platform/platform.h"

namespace {

struct steprun {
  stream* in;
  stream* out;
  const runopts& o;
  const unsigned char* oldpat;
  size_t oldlen;
  runstats& st;
  progline* pl;
  uint64_t stepcount = 0;  // for the progress line
  std::vector<unsigned char> work;
  size_t numheld = 0;
  bool ended = false;

  // Reads one byte into work[at]; false at the end of the input.
  bool readbyte(size_t at) {
    if (ended) return false;
    int c = sgetc(in);
    if (c < 0) {
      if (serror(in)) ioabort();
      ended = true;
      return false;
    }
    work[at] = static_cast<unsigned char>(c);
    st.bytesread++;
    if (c == '\n') st.linesread++;
    if (pl) stepcount++;
    return true;
  }

  void put(const unsigned char* b, size_t n) {
    if (!swrite(out, b, n)) ioabort();
    st.byteswritten += n;
    for (size_t i = 0; i < n; i++)
      if (b[i] == '\n') st.lineswritten++;
  }

  void writefront() {
    put(&work[0], 1);
    numheld--;
    if (numheld == 0) {
      if (readbyte(0)) numheld = 1;
    } else {
      memmove(&work[0], &work[1], numheld);
    }
  }

  bool guardpass() const {
    uint64_t pos = o.linesON ? st.linesread : st.bytesread;
    if (o.startON && pos < o.startpos) return true;
    if (o.endON && pos > o.endpos) return true;
    return o.limitON && st.numreps >= o.maxreps;
  }

  // Tries a match at the front byte; true when it matched (and consumed it).
  bool attempt() {
    for (size_t i = 0;; i++) {
      if (i == oldlen) return true;
      if (i == numheld || work[i] != oldpat[i]) return false;
      if (i + 1 == numheld && readbyte(numheld)) numheld++;
    }
  }
};

}  // namespace

void stepreplrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
             progline* pl) {
  steprun r{in, out, o, reinterpret_cast<const unsigned char*>(p.oldpat.data()), p.oldpat.size(),
            st, pl, 0, {}};
  try {
    r.work.resize(r.oldlen + 1);
  } catch (const std::bad_alloc&) {
    fail(EXIT_MEMORY, "Error allocating required buffers.\n");
  }
  if (r.readbyte(0)) {
    r.numheld = 1;
    // Line numbers start at 1 before the first byte is counted.
    st.linesread += 1;
    st.lineswritten = 1;
  }
  const unsigned char* newpat = reinterpret_cast<const unsigned char*>(p.newpat.data());
  while (r.numheld > 0) {
    if (pl) progcount(*pl, r.stepcount, st.numreps);
    if (r.guardpass() || !r.attempt()) {
      r.writefront();
      continue;
    }
    // The byte read behind the match, if any, becomes the front byte; the
    // next byte is read before the replacement is written.
    r.numheld -= r.oldlen;
    if (r.numheld > 0) memmove(&r.work[0], &r.work[r.oldlen], r.numheld);
    else if (r.readbyte(0)) r.numheld = 1;
    r.put(newpat, p.newpat.size());
    st.numreps++;
  }
}
