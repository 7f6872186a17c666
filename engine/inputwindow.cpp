#include "engine/inputwindow.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "simd/bytesearch.h"

namespace {

void notenewlines(inputwindow& w, const unsigned char* p, size_t n) {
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

void inputwindow::fill(uint64_t upto, uint64_t keepfrom) {
  const uint64_t had = end();
  starved = false;
  while (!eof && end() < upto) {
    if (keepfrom > base) {
      size_t drop = size_t(std::min<uint64_t>(keepfrom, end()) - base);
      memmove(buf.get(), buf.get() + drop, len - drop);
      base += drop;
      len -= drop;
    }
    // Taken once, at the first read, as long as the engine keeps what it
    // said it would; a read fills at most the room left.
    if (cap == len) {
      size_t bigger = std::max(len + blocksize, blocksize + keepbytes);
      std::unique_ptr<unsigned char[]> grown(new unsigned char[bigger]);
      if (len > 0) memcpy(grown.get(), buf.get(), len);
      buf = std::move(grown);
      cap = bigger;
    }
    int64_t got = in.read(in.context, buf.get() + len, std::min(blocksize, cap - len));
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
    notenewlines(*this, buf.get() + len, k);
    len += k;
  }
}
