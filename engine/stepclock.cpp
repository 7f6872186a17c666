/*
 * Turns the range bounds and progress step into thresholds on input positions and bytes read, then
 * copies passing bytes up to the next one.
 */
#include "engine/stepclock.h"

#include <algorithm>

void stepbounds::begin() {
  if (o.progress.stepbytes == 0) return;
  tacc = 1;
  stepcount += 1;
  xtick = tacc + o.progress.stepbytes - stepcount;
}

void wantlines(inputwindow& w, const engineopts& o) {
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
  if (o.endpos == 0) return 0;
  return o.linesON ? w.endnlat : o.endpos;
}

void stepbounds::tick(uint64_t t, uint64_t numreps) {
  const progressfeed& p = o.progress;
  stepcount += t - tacc;
  tacc = t;
  if (stepcount > p.stepbytes) {
    // One call catches up with every step passed since the last one.
    uint64_t steps = (stepcount - 1) / p.stepbytes;
    // Leaves 1 to stepbytes: with stepbytes 10 and stepcount 20, one step is reported and 10
    // remain, so the next byte read triggers again.
    stepcount -= steps * p.stepbytes;
    p.step(p.context, steps, numreps);
  }
  xtick = tacc + p.stepbytes - stepcount;
}


uint64_t passspan(outstage& out, const inputwindow& w, stepbounds& b, uint64_t f, uint64_t upto,
                  uint64_t carried, uint64_t numreps) {
  // Step s has read at least s + 1 bytes, so xtick is itself the first position past the
  // threshold, unless carried already exceeds it at f.
  uint64_t t = carried > b.xtick ? f : std::max(f, b.xtick);
  if (t < upto) {
    copyout(out, w, f, t);
    b.tick(std::max(t + 1, carried), numreps);
    return t;
  }
  copyout(out, w, f, upto);
  return upto;
}
