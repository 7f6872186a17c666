#include "engine/inputwindow.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "simd/bytesearch.h"

namespace {

void notenewlines(inputwindow& w, const unsigned char* p, size_t n) {
  if (!w.countlines && (w.startnl == 0 || w.startnlat != never) &&
      (w.endnl == 0 || w.endnlat != never))
    return;
  uint64_t found = countbyte(p, n, '\n', w.kernel);
  for (auto [want, where] : {std::pair{w.startnl, &w.startnlat}, std::pair{w.endnl, &w.endnlat}}) {
    if (want <= w.newlines || want > w.newlines + found) continue;
    const unsigned char* q = p;
    for (uint64_t k = w.newlines;; q++)
      if (*q == '\n' && ++k == want) break;
    *where = w.end() + uint64_t(q - p);
  }
  w.newlines += found;
}

}  // namespace

// A read lands at a page boundary: the bytes kept from before it are moved
// to end there, just below it. Where the kernel's copy into an unaligned
// buffer is slow, that is most of a run's time in the kernel.
void inputwindow::fill(uint64_t upto, uint64_t keepfrom) {
  const uint64_t had = end();
  const size_t align = alignedblock::align;
  starved = false;
  while (!eof && end() < upto) {
    if (keepfrom > base) {
      size_t drop = size_t(std::min<uint64_t>(keepfrom, end()) - base);
      off += drop;
      base += drop;
      len -= drop;
    }
    // The buffer is taken once, at the first read, as long as the engine
    // keeps what it said it would; a read fills at most the room left.
    if (off + len + blocksize > buf.size) {
      const size_t below = (len + align - 1) / align * align;
      if (below + blocksize > buf.size) {
        alignedblock grown(std::max(below + blocksize,
                                    (keepbytes + align - 1) / align * align + align + blocksize));
        if (len > 0) memcpy(grown.p + below - len, buf.p + off, len);
        buf = std::move(grown);
      } else if (len > 0) {
        memmove(buf.p + below - len, buf.p + off, len);
      }
      off = below - len;
    }
    int64_t got = in.read(in.context, buf.p + off + len, std::min(blocksize, buf.size - off - len));
    if (got == -2) {
      starved = true;
      break;
    }
    if (got < 0) {
      // A failed read ends the run, but the bytes read before it go to the
      // engine first: it decides what it can of them and comes back for
      // more, and then the failed source has nothing to give.
      if (end() == had) failed = true;
      break;
    }
    if (got == 0) {
      eof = true;
      break;
    }
    size_t k = size_t(got);
    notenewlines(*this, buf.p + off + len, k);
    len += k;
  }
}
