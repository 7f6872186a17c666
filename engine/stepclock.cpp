/*
 * Turns range bounds and progress steps into thresholds on bytesread, and copies unsearched spans
 * up to the next progress update.
 */
#include "engine/stepclock.h"

#include <algorithm>

void stepbounds::begin() {
  if (!pl) return;
  tacc = 1;
  pl->stepcount += 1;
  // With stepbytes 100 and stepcount now 30, xtick is 71: bytesread 72 brings the count to 101.
  xtick = tacc + pl->stepbytes - pl->stepcount;
}

void wantlines(inputwindow& w, const runopts& o) {
  if (o.linesON && o.startON && o.startpos > 1) w.startnl = uint64_t(o.startpos) - 1;
  if (o.linesON && o.endON && o.endpos > 0) w.endnl = o.endpos;
}

uint64_t stepbounds::startfront() const {
  if (!o.startON || o.startpos <= 1) return 0;
  if (!o.linesON) return uint64_t(o.startpos) - 1;
  return w.startnlat;
}

uint64_t stepbounds::endlimit() const {
  if (!o.endON) return never;
  // Zero needs its own case, as wantlines requests no newline for it.
  if (o.endpos == 0) return 0;
  return o.linesON ? w.endnlat : o.endpos;
}

void stepbounds::tick(uint64_t t, uint64_t numreps) {
  pl->stepcount += t - tacc;
  tacc = t;
  progtick(*pl, numreps);
  xtick = tacc + pl->stepbytes - pl->stepcount;
}

void stepbounds::finish() {
  if (pl && w.end() > 0) pl->stepcount += w.end() - tacc;
}

uint64_t passspan(outstage& out, const inputwindow& w, stepbounds& b, uint64_t f, uint64_t upto,
                  uint64_t carried, uint64_t numreps) {
  // Bytesread at s is at least s + 1, so step xtick is the first past the threshold unless carried
  // already is.
  uint64_t t = carried > b.xtick ? f : std::max(f, b.xtick);
  if (t < upto) {
    copyout(out, w, f, t);
    b.tick(std::max(t + 1, carried), numreps);
    return t;
  }
  copyout(out, w, f, upto);
  return upto;
}
