// The multi-pattern loop that works in steps on window[0], the current input
// position, exactly as the run's counters must show them: it reads one byte
// at a time and tries the patterns one after the other. It is the oracle
// that the block engine is checked against.
//
// Invariants of a step:
// - window[0, wincount) are input bytes read and not yet consumed; window[0]
//   is the position, the bytes after it are look-ahead left by earlier
//   attempts. Nothing before window[0] is pending: it was written or
//   consumed by a match.
// - An attempt reads a byte only when its comparison has reached the last
//   valid byte and still succeeds, so wincount never exceeds the longest
//   old pattern plus one, and no byte is read twice.
// - The range guards look at bytesread and linesread, look-ahead included,
//   not at the position: a match may run past the end bound, and a position
//   inside the range may pass unscanned because an earlier attempt read
//   beyond the bound.
// - Once the input has ended no attempt reads again, so a comparison past
//   the valid bytes fails and no pattern matches across the end.
#include "reference/stepmulti.h"

#include <optional>
#include <string_view>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/exitcodes.h"
#include "common/msg.h"
#include "platform/platform.h"

namespace {

struct multistep {
  stream* in;
  stream* out;
  const runopts& o;
  pattables& t;
  runstats& st;
  progline* pl;
  uint64_t stepcount = 0;  // for the progress line
  std::vector<unsigned char> window;
  size_t wincount = 0;
  bool ended = false;

  // Reads one byte into window[at]; false at the end of the input.
  bool readbyte(size_t at) {
    if (ended) return false;
    int c = sgetc(in);
    if (c < 0) {
      if (serror(in)) ioabort();
      ended = true;
      return false;
    }
    window[at] = static_cast<unsigned char>(c);
    st.bytesread++;
    if (c == '\n') st.linesread++;
    if (pl) stepcount++;
    return true;
  }

  void refill() {
    if (readbyte(0)) wincount = 1;
  }

  void put(const unsigned char* b, size_t n) {
    if (!swrite(out, b, n)) ioabort();
    st.byteswritten += n;
    st.lineswritten += size_t(std::count(b, b + n, '\n'));
  }

  // Drops the first n bytes of the window; an emptied window takes the next
  // input byte at once.
  void consume(size_t n) {
    wincount -= n;
    if (wincount == 0) refill();
    else memmove(&window[0], &window[n], wincount);
  }

  void passbyte() {
    put(&window[0], 1);
    consume(1);
  }

  bool guardpass() const {
    uint64_t pos = o.linesON ? st.linesread : st.bytesread;
    if (o.startON && pos < o.startpos) return true;
    if (o.endON && pos > o.endpos) return true;
    if (o.limitON && st.numreps >= o.maxreps) return true;
    // The cycle limit holds back every later position, like the cap.
    if (o.maxrepsON && st.numcycles >= o.maxcycles) return true;
    return t.firstbyte[window[0]] == 1;
  }

  bool trypat(std::string_view p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p.data());
    size_t k = 0;
    while (k < p.size() && k < wincount && window[k] == b[k]) {
      if (k + 1 == wincount && readbyte(wincount)) wincount++;
      k++;
    }
    return k == p.size();
  }

  // One cycle: the old patterns in file order; the index of the first that
  // matches, or -1. Empty lines are never tried.
  long scanpats() {
    if (o.reportON || o.maxrepsON) st.numcycles++;
    for (size_t i = 0; i < t.oldpats.size(); i++)
      if (!t.oldpats[i].empty() && trypat(t.oldpats[i])) return long(i);
    return -1;
  }

  // The match consumes its bytes before the replacement is written, so the
  // next input byte (if the window emptied) is read first.
  void handlematch(size_t i) {
    consume(t.oldpats[i].size());
    std::optional<std::string_view> np;
    checkpat(newpat(t, i, np));
    if (np)
      put(reinterpret_cast<const unsigned char*>(np->data()), np->size());
    st.numreps++;
  }
};

}  // namespace

void steprunmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st,
              progline* pl) {
  multistep r{in, out, o, t, st, pl, 0, {}};
  size_t longest = 0;
  for (size_t i = 0; i < t.oldpats.size(); i++) longest = std::max(longest, t.oldpats[i].size());
  try {
    r.window.resize(longest + 1);
  } catch (const std::bad_alloc&) {
    fail(EXIT_MEMORY, "Error allocating required buffers.\n");
  }
  if (r.readbyte(0)) {
    r.wincount = 1;
    // Line numbers start at 1 before the first byte is counted.
    st.linesread += 1;
    st.lineswritten = 1;
  }
  while (r.wincount > 0) {
    if (pl) progcount(*pl, r.stepcount, st.numreps);
    long i = r.guardpass() ? -1 : r.scanpats();
    if (i < 0) r.passbyte();
    else r.handlematch(size_t(i));
  }
}
