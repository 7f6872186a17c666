/*
 * Keeps a sliding stretch of the input in memory, turns position and line bounds into byte
 * offsets, and gathers output into large writes. fill reads blocks and records where the wanted
 * newlines lie, and startfront and endlimit answer from those offsets. wantlines therefore has to
 * run before the first fill, since newlines already counted are not looked at again. passspan
 * copies window bytes to the stage, stopping where a progress update is due.
 */
#include "common/blockinput.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/msg.h"
#include "platform/platform.h"

namespace {

// Counts newlines in p[0..n), in a shape the compiler vectorises.
uint64_t countnewlines(const unsigned char* p, size_t n) {
  uint64_t total = 0;
  while (n > 0) {
    // Each lane of sums is a single byte, so the lanes are added to total after at most 255 blocks
    // of 16; one more could wrap a lane to 0.
    size_t chunk = std::min<size_t>(n, 255 * 16);
    unsigned char sums[16] = {};
    size_t i = 0;
    for (; i + 16 <= chunk; i += 16)
      for (int j = 0; j < 16; j++) sums[j] += p[i + j] == '\n';
    for (int j = 0; j < 16; j++) total += sums[j];
    for (; i < chunk; i++) total += p[i] == '\n';
    p += chunk;
    n -= chunk;
  }
  return total;
}

// Must run before len grows, because w.end() serves as the offset of p[0]. With 5 newlines counted
// and 3 in this block, a wanted 7th is the second one here.
void notenewlines(inputwindow& w, const unsigned char* p, size_t n) {
  uint64_t found = countnewlines(p, n);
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
    size_t k = sread(in, buf.get() + len, std::min(blocksize, cap - len));
    if (k == 0) {
      // A failed read ends the run, but the bytes read before it go to the
      // engine first: it decides what it can of them and comes back for
      // more, and then the failed stream has nothing to give.
      if (serror(in)) {
        if (end() == had) ioabort();
        break;
      }
      eof = true;
      break;
    }
    notenewlines(*this, buf.get() + len, k);
    len += k;
  }
}

void wantlines(inputwindow& w, const runopts& o) {
  if (o.linesON && o.startON && o.startpos > 1) w.startnl = uint64_t(o.startpos) - 1;
  if (o.linesON && o.endON && o.endpos > 0) w.endnl = o.endpos;
}

void stepbounds::begin() {
  if (!pl) return;
  tacc = 1;
  pl->stepcount += 1;
  xtick = tacc + pl->stepbytes - pl->stepcount;
}

uint64_t stepbounds::startfront() const {
  if (!o.startON || o.startpos <= 1) return 0;
  if (!o.linesON) return uint64_t(o.startpos) - 1;
  return w.startnlat;
}

uint64_t stepbounds::endlimit() const {
  if (!o.endON) return never;
  if (o.endpos == 0) return 0;
  // A newline at offset 40 makes bytesread 41 once it is read, which already exceeds the limit of
  // 40.
  return o.linesON ? w.endnlat : o.endpos;
}

// pl is not checked here: without a progress line begin leaves xtick at never, so passspan does
// not call this.
void stepbounds::tick(uint64_t t, uint64_t numreps) {
  pl->stepcount += t - tacc;
  tacc = t;
  progtick(*pl, numreps);
  xtick = tacc + pl->stepbytes - pl->stepcount;
}

void stepbounds::finish() {
  if (pl && w.end() > 0) pl->stepcount += w.end() - tacc;
}

namespace {

outstage* livestage = nullptr;

void writelivestage() {
  outstage& s = *livestage;
  if (s.len > 0) swrite(s.out, s.buf.get(), s.len);
  s.len = 0;
}

}  // namespace

outstage::outstage(stream* s) : out(s) {
  livestage = this;
  writestaged = writelivestage;
}

// Bytes not yet flushed are dropped. If a later stage has taken over the hook, it is left in
// place.
outstage::~outstage() {
  if (livestage != this) return;
  livestage = nullptr;
  writestaged = nullptr;
}

void outstage::putlarge(const unsigned char* p, size_t n) {
  flush();
  if (n >= size) {
    if (!swrite(out, p, n)) ioabort();
    return;
  }
  memcpy(buf.get(), p, n);
  len = n;
}

void outstage::flush() {
  if (len > 0 && !swrite(out, buf.get(), len)) ioabort();
  len = 0;
}

uint64_t passspan(outstage& out, const inputwindow& w, stepbounds& b, uint64_t f, uint64_t upto,
                  uint64_t carried, uint64_t numreps) {
  // The first front whose bytesread, max(t + 1, carried), exceeds xtick. With f 10, xtick 100 and
  // carried 0, bytes 10 to 99 are copied and the tick is at 101; byte 100 is left to the next
  // call.
  uint64_t t = carried > b.xtick ? f : std::max(f, b.xtick);
  if (t < upto) {
    copyout(out, w, f, t);
    b.tick(std::max(t + 1, carried), numreps);
    return t;
  }
  copyout(out, w, f, upto);
  return upto;
}
