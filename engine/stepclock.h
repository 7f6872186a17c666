// The step clock: runs a block engine so that everything a loop reading one
// byte at a time would show comes out the same, while the engine itself
// only searches.
//
// The model. The loop takes one step per input position it stands on (the
// front). At a step it first looks at bytesread: the progress line, the end
// guard and, beside them, the cap and the cycle limit. Then, inside the
// active range, it attempts the patterns at the front, reading ahead while
// they agree with the input; on a match it writes the replacement and the
// front moves past the match, otherwise the byte is copied and the front
// moves by one. So bytesread at the start of a step on front s is
//     T(s) = min(N, max(s + 1, max over attempted q < s of q + d(q) + 1)),
// N the input's length once its end is known, d(q) how far the attempt at
// q agreed with the input (for a match, as far as the patterns tried up to
// the winner agreed). Positions inside a match are never attempted. Since
// d(q) is at most maxlen, T(s) lies between s + 1 and s + maxlen.
//
// Each guard becomes a threshold X on bytesread, met at the first step
// with T(s) > X (the start bound is a front position, since nothing is
// read ahead before it). Away from every threshold T does not matter: the
// engine finds the next match, the span before it is copied, the
// replacement written. Within maxlen of a threshold the clock works out T
// exactly over a window: the engine works out how far the attempts there
// read, given the matches remembered from just before.
//
// Phases: before the start bound every byte passes and nothing is read
// ahead; in the active phase attempts run; once the end bound, the cap or
// the cycle limit is reached every byte passes, with the look-ahead reached
// so far carried on. A scan (an attempt at a position whose byte begins a
// pattern) is one cycle; the cycle limit ends the scans like the cap.
//
// What an engine gives the clock is the concept clockengine below
// (engine/singlesearch.h and the engine of mutarm/multirun.cpp meet it).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "engine/inputwindow.h"
#include "engine/outstage.h"
#include "mutar/options.h"
#include "mutar/runstats.h"
#include "mutar/status.h"

struct clockmatch {
  uint64_t pos = never;
  uint64_t len = 0;
  uint32_t idx = 0;  // the engine's own: which pattern
  // The same match again right after it, this many times in all: a run of
  // adjacent matches of one pattern, all before the find's bound.
  uint64_t count = 1;
};

// Counts below 2^32, as every pattern's length is: 24 bytes, so that a
// list's records of a match take few cache lines.
struct replacement {
  const unsigned char* bytes;
  uint32_t len;
  uint32_t oldnewlines;
  uint32_t newnewlines;
  uint32_t innerscans;
};

// The engine a clock runs.
template <class E>
concept clockengine = requires(E& e, const E& ce, const inputwindow& w, uint64_t from, uint64_t to,
                               uint64_t n, const std::deque<clockmatch>& recent,
                               std::vector<uint32_t>& lead, const clockmatch& m) {
  // The longest pattern, at least 1.
  { ce.maxlen } -> std::convertible_to<size_t>;
  // The first match that starts in [from, to) and lies whole in the
  // window, pos never when there is none; with the matches that repeat it
  // back to back where the engine knows them at once (count).
  { e.find(w, from, to) } -> std::same_as<clockmatch>;
  // lead[q - from], for q in [from, to], = T(q) - q - 1 as the attempts in
  // [from, q) make it (the input's end aside): the steps in [from, to) are
  // no matches but those of recent, whose inner positions are no attempts
  // and whose attempt read as far as the patterns up to its own agreed; in
  // time about linear in the window. The window holds the input through
  // to + maxlen - 1 or its end.
  ce.leads(w, from, to, recent, lead);
  // The positions in [from, to) whose byte begins a pattern.
  { ce.countscans(w, from, to) } -> std::same_as<uint64_t>;
  // The position of the n-th of them (n >= 1), or never.
  { ce.nthscan(w, from, to, n) } -> std::same_as<uint64_t>;
  // The bytes to write for m, the newlines of both sides and the positions
  // inside the old pattern, past its first byte, whose byte begins a
  // pattern.
  { e.replace(m) } -> std::convertible_to<const replacement&>;
  // Whether the engine can count its scans (numcycles) at all; a run counts
  // them only where its options ask, and only then has a cycle limit.
  { E::countsscans } -> std::convertible_to<bool>;
  // The engine's own failure (an illegal escape met by replace), which
  // stops the run after the match's span before it.
  { ce.fault() } -> std::convertible_to<const runstatus*>;
};

// The range bounds and progress steps as thresholds on bytesread. A run
// asks its engine for look-ahead depths only where hasthreshold(o).
struct stepbounds {
  const engineopts& o;
  const inputwindow& w;
  uint64_t stepcount = 0;  // bytes read since the last progress step
  uint64_t tacc = 0;       // bytesread up to which progress has been counted
  uint64_t xtick = never;  // a step whose bytesread exceeds this updates the line

  // Counts the first byte read, before the first step.
  void begin();
  // The first front position the start guard lets through; never while
  // the wanted newline has not been read.
  uint64_t startfront() const;
  // The end guard passes a step whose bytesread exceeds this.
  uint64_t endlimit() const;
  // The progress update at a step whose bytesread is t.
  void tick(uint64_t t, uint64_t numreps);
};

// Sets up the window's line bounds for o: which newlines the start and end
// guards wait for.
void wantlines(inputwindow& w, const engineopts& o);

// Writes input bytes [from, to).
inline void copyout(outstage& out, const inputwindow& w, uint64_t from, uint64_t to) {
  out.putspan(w.at(from), size_t(to - from));
}

// Steps from f while every byte passes and bytesread at a step s is
// max(s + 1, carried): copies up to upto, or up to the next progress update
// and makes it. Returns the new front.
uint64_t passspan(outstage& out, const inputwindow& w, stepbounds& b, uint64_t f, uint64_t upto,
                  uint64_t carried, uint64_t numreps);

// Default block size of the engines.
const size_t defaultblock = 256 * 1024;

template <clockengine engine>
class stepclock {
 public:
  // keep: where the window and the stage take their blocks from, and give
  // them back when the clock ends (a thread's, across the chunks of a
  // split run); null for blocks of the clock's own.
  stepclock(engine& e, const bytesource& in, const bytesink& out, const engineopts& o, runstats& st,
            runbuffers* keep = nullptr)
      : e(e),
        o(o),
        st(st),
        maxlen(e.maxlen),
        // A fill keeps maxlen bytes before the front and asks for maxlen
        // more than a block.
        w{in, o.blocksize ? o.blocksize : defaultblock, 2 * e.maxlen},
        bounds{o, w},
        stage(out, keep ? std::move(keep->stage) : alignedblock{}),
        counting(engine::countsscans && o.countcyclesON),
        cyclelimit(engine::countsscans && o.countcyclesON && o.cyclelimitON),
        remember(hasthreshold(o)),
        keep(keep) {
    if (keep) w.buf = std::move(keep->window);
    w.countlines = o.linecountON;
    wantlines(w, o);
  }
  ~stepclock() {
    if (!keep) return;
    keep->window = std::move(w.buf);
    keep->stage = std::move(stage.buf);
  }
  stepclock(const stepclock&) = delete;
  stepclock& operator=(const stepclock&) = delete;

  // Runs the steps from the first input byte to the last and sets the
  // counters of st. A read, a write or the engine failing stops the run
  // where it stands, with what it produced before written out.
  runstatus run() {
    if (!guardedsteps()) return {runnomemory};
    return finish();
  }

  // For a push source: takes the steps that the bytes in so far allow;
  // false once the run has failed. Call finish once the source has ended.
  bool resume() {
    w.starved = false;
    if (!guardedsteps()) {
      outofmemory = true;
      return false;
    }
    return !w.failed && !stage.failed && !e.fault();
  }

  // Writes out the rest and sets st, or returns the failure.
  runstatus finish() {
    if (outofmemory) return {runnomemory};
    stage.flush();
    if (w.failed) return {runreadfailed};
    if (stage.failed) return {runwritefailed};
    if (const runstatus* f = e.fault()) return *f;
    uint64_t total = w.end();
    if (total == 0) return {};
    st.bytesread = total;
    st.byteswritten = total - removed + added;
    if (!o.linecountON) return {};
    st.linesread = 1 + w.newlines;
    st.lineswritten = 1 + w.newlines - removednewlines + addednewlines;
    return {};
  }

 private:
  engine& e;
  const engineopts& o;
  runstats& st;
  const uint64_t maxlen;
  inputwindow w;
  stepbounds bounds;
  outstage stage;
  const bool counting;
  // The cycle limit holds where the run counts its scans.
  const bool cyclelimit;
  // Matches are remembered only where a window may reach back to them: a
  // threshold can come into view at any time while one of these is set
  // (a line bound's newline may be read late).
  const bool remember;
  runbuffers* const keep;
  uint64_t activefrom = 0;  // first position of the active phase
  std::deque<clockmatch> recent;
  std::vector<uint32_t> lead;  // scratch for the windows
  // The last window that stayed at or below each of two thresholds (the
  // progress step's and the end bound's): x and its last step b.
  struct shortwindow {
    uint64_t x = never, b = 0;
  } below[2];
  unsigned nextbelow = 0;
  uint64_t removed = 0, removednewlines = 0, added = 0, addednewlines = 0;
  // What a stretch of replacements adds to the counts: a local one stays in
  // registers across the output's byte stores, where the clock's members
  // would be loaded and stored again at each.
  struct tally {
    uint64_t reps = 0, removed = 0, removednewlines = 0, added = 0, addednewlines = 0;
    uint64_t inner = 0;  // scans inside the matches, past their first byte
    void add(const tally& o) {
      reps += o.reps;
      removed += o.removed;
      removednewlines += o.removednewlines;
      added += o.added;
      addednewlines += o.addednewlines;
      inner += o.inner;
    }
  };
  // Where the steps stand, kept between calls for a push source.
  uint64_t front = 0;
  uint64_t carried = 0;
  bool begun = false, started = false, ended = false, done = false;
  bool outofmemory = false;

  // The steps; false when memory ran out, the output made before then
  // written out.
  bool guardedsteps() {
    try {
      steps();
      return true;
    } catch (const std::bad_alloc&) {
      stage.flush();
      return false;
    }
  }

  void fill(uint64_t upto, uint64_t f) { w.fill(upto, f > maxlen ? f - maxlen : 0); }
  bool capped() const { return o.limitON && st.numreps >= o.maxreps; }
  bool cyclesdone() const { return cyclelimit && st.numcycles >= o.maxcycles; }

  // True when the run cannot go on now: a failure, or a push source that
  // has no byte there yet.
  bool halted() const { return w.halted() || stage.failed || e.fault(); }

  void steps() {
    if (done) return;
    if (!begun) {
      fill(1, 0);
      if (halted()) return;
      begun = true;
      if (w.end() == 0) {
        done = true;
        return;
      }
      bounds.begin();
    }
    uint64_t& f = front;
    for (;;) {
      if (f >= w.end()) {
        fill(f + 1, f);
        if (halted()) return;
      }
      if (f >= w.end()) break;
      if (!started) {
        uint64_t s = bounds.startfront();
        if (f >= s) {
          started = true;
          activefrom = f;
          continue;
        }
        f = passspan(stage, w, bounds, f, s < w.end() ? s : w.end(), 0, st.numreps);
      } else if (ended) {
        f = passspan(stage, w, bounds, f, w.end(), carried, st.numreps);
      } else {
        ended = !activestep(f, carried);
        if (halted()) return;
      }
    }
    done = true;
  }

  // The first step in [f, b] whose bytesread exceeds x, with that bytesread
  // in t; the steps f .. b - 1 are no matches. never when there is none.
  uint64_t firstover(uint64_t f, uint64_t b, uint64_t x, uint64_t& t) {
    // bytesread never passes the input's length: once the input has ended
    // short of x, no window need be looked at.
    if (x == never || b + maxlen < x + 1 || (w.eof && w.end() <= x)) return never;
    // bytesread at a step s is at least s + 1, so the step max(f, x) is
    // past x whatever was read before it: the window ends there. A step
    // before x + 1 - maxlen, and an attempt before the step before that,
    // cannot reach past x.
    b = std::min(b, std::max(f, x));
    uint64_t a = std::max(f, x + 1 > maxlen ? x + 1 - maxlen : 0);
    uint64_t from = std::max(activefrom, a + 1 > maxlen ? a + 1 - maxlen : 0);
    // A window that ended short of x at a step still in this one: the
    // steps up to it stay at or below x, and so does what the attempts
    // before it read; only the attempts from there on can pass x. Matches
    // packed before a threshold then cost a window in all, not one each.
    short k = short(below[0].x == x ? 0 : below[1].x == x ? 1 : -1);
    if (k >= 0 && below[k].b <= b && below[k].b >= from) {
      from = below[k].b;
      a = std::max(a, from + 1);
    } else {
      k = short(nextbelow);
      nextbelow ^= 1;
    }
    e.leads(w, from, b, recent, lead);
    uint64_t n = w.eof ? w.end() : never;
    for (uint64_t q = a; q <= b; q++) {
      t = std::min(n, q + 1 + lead[q - from]);
      if (t > x) return q;
    }
    below[k] = {x, b};
    return never;
  }

  // bytesread at the start of a step at s.
  uint64_t bytesreadat(uint64_t s) {
    uint64_t t = 0;
    firstover(s, s, 0, t);
    return t;
  }

  void forget(uint64_t f) {
    while (!recent.empty() && recent.front().pos + recent.front().len + maxlen < f)
      recent.pop_front();
  }

  // The step after the scan that reaches the cycle limit, if it lies in
  // [from, to] and is no match position.
  uint64_t cyclelimitstep(uint64_t from, uint64_t to) const {
    if (!cyclelimit) return never;
    uint64_t q = e.nthscan(w, from, to, o.maxcycles - st.numcycles);
    return q == never ? never : q + 1;
  }

  // Copies the non-matching steps [f, to) of the active phase.
  void activespan(uint64_t f, uint64_t to) {
    if (counting) st.numcycles += e.countscans(w, f, to);
    copyout(stage, w, f, to);
  }

  // Writes the span before the match m found at the front f and its
  // replacement, counted in t; returns the new front.
  uint64_t replacespan(uint64_t f, const clockmatch& m, tally& t) {
    copyout(stage, w, f, m.pos);
    t.reps++;
    if (remember) recent.push_back(m);
    const replacement& r = e.replace(m);
    if (r.len > 0) stage.put(r.bytes, r.len);
    t.removed += m.len;
    t.removednewlines += r.oldnewlines;
    t.added += r.len;
    t.addednewlines += r.newnewlines;
    t.inner += r.innerscans;
    return m.pos + m.len;
  }

  // replacespan for a run of m.count matches, kept out of the path of
  // single ones: one replacement for all, written count times. Returns
  // what it adds to the counts, so that the caller's tally stays its own;
  // the new front is m.pos and what the run removed.
  [[gnu::noinline]] tally replacerun(uint64_t f, const clockmatch& m) {
    copyout(stage, w, f, m.pos);
    const replacement& r = e.replace(m);
    // The engine's failure stops the run after the match that met it.
    const uint64_t count = e.fault() ? 1 : m.count;
    if (remember)
      for (uint64_t k = 0; k < count; k++) recent.push_back({m.pos + k * m.len, m.len, m.idx});
    if (r.len > 0) stage.putrepeated(r.bytes, r.len, count);
    return {count,         count * m.len,         count * r.oldnewlines,
            count * r.len, count * r.newnewlines, count * r.innerscans};
  }

  // Adds t, the replacements in [from, to), to the counts; the scans are
  // those of all it covered less the matches' inner ones.
  void tallied(const tally& t, uint64_t from, uint64_t to) {
    st.numreps += t.reps;
    removed += t.removed;
    removednewlines += t.removednewlines;
    added += t.added;
    addednewlines += t.addednewlines;
    if (counting) st.numcycles += e.countscans(w, from, to) - t.inner;
  }

  // Replaces the match m found at the front f; returns the new front.
  uint64_t replaceat(uint64_t f, const clockmatch& m) {
    tally t;
    const uint64_t to = replacespan(f, m, t);
    tallied(t, f, to);
    return to;
  }

  // Replaces the matches from f one after the other up to limit, a run of
  // repeats at once; returns the new front. The counts are added once, the
  // scans over all it covered.
  uint64_t replaceall(uint64_t f, uint64_t limit) {
    const uint64_t from = f;
    tally t;
    for (;;) {
      clockmatch m = e.find(w, f, limit);
      if (m.pos == never) {
        copyout(stage, w, f, limit);
        f = limit;
        break;
      }
      if (m.count > 1) {
        const tally run = replacerun(f, m);
        t.add(run);
        f = m.pos + run.removed;
      } else {
        f = replacespan(f, m, t);
      }
      if (f >= limit || e.fault()) break;
    }
    tallied(t, from, f);
    return f;
  }

  // Takes the steps from the front f: to the next match, threshold or the
  // end of what the window decides. Returns false when the active phase
  // ends, with carried set to bytesread at that step.
  bool activestep(uint64_t& f, uint64_t& carried) {
    if (capped() || cyclesdone()) {
      carried = bytesreadat(f);
      return false;
    }
    // A block more than the window holds: one read of a whole block, into
    // room the window has from the start, where a longer ask would take a
    // short read to top it up, or a larger buffer.
    if (!w.eof && w.end() < f + maxlen + 1) {
      fill(std::max(f + maxlen + 1, w.end() + w.blocksize), f);
      if (w.halted()) return true;
    }
    forget(f);
    // A match that starts before limit lies whole in the window.
    uint64_t limit = w.eof ? w.end() : w.end() - maxlen + 1;
    if (limit <= f) {
      fill(w.end() + 1, f);
      return true;
    }
    // The nearer of the progress step's and the end bound's thresholds.
    const uint64_t nearest = std::min(bounds.xtick, bounds.endlimit());
    if (nearest == never && !o.limitON && !cyclelimit) {
      // Nothing reads bytesread now.
      f = replaceall(f, limit);
      return true;
    }
    // Steps f .. last, the last a match at m when one starts before
    // horizon. No step past the nearer threshold is looked at before it is
    // met, so that with a progress step of one byte a step costs about the
    // longest pattern's length, not the rest of the block.
    const uint64_t horizon = nearest == never ? limit : std::min(limit, std::max(f, nearest) + 1);
    clockmatch m = e.find(w, f, horizon);
    const uint64_t last = m.pos != never ? m.pos : horizon - 1;
    // The first step past each threshold, and bytesread there.
    uint64_t tickread = 0, endread = 0;
    const uint64_t tickstep = firstover(f, last, bounds.xtick, tickread);
    const uint64_t endstep = firstover(f, last, bounds.endlimit(), endread);
    const uint64_t cyclestep = cyclelimitstep(f, last);
    if (tickstep != never && tickstep <= endstep && tickstep <= cyclestep) {
      activespan(f, tickstep);
      f = tickstep;
      bounds.tick(tickread, st.numreps);
    } else if (endstep != never && endstep <= cyclestep) {
      activespan(f, endstep);
      f = endstep;
      carried = endread;
      return false;
    } else if (cyclestep != never) {
      activespan(f, cyclestep);
      f = cyclestep;
    } else if (m.pos != never) {
      f = replaceat(f, m);
    } else {
      activespan(f, horizon);
      f = horizon;
    }
    return true;
  }
};

// A run over a source that is handed its input by the caller and says so
// by a read of -2: resume after each piece, finish once the source has
// ended.
struct steppedrun {
  std::function<bool()> resume;  // false once the run has failed
  std::function<runstatus()> finish;
};

// A stepped run of a clock over engine e, which hold keeps alive.
template <class engine, class held>
steppedrun steppedclock(std::shared_ptr<held> hold, engine& e, const bytesource& in,
                        const bytesink& out, const engineopts& o, runstats& st) {
  auto clock = std::make_shared<stepclock<engine>>(e, in, out, o, st);
  return {[clock, hold] { return clock->resume(); }, [clock, hold] { return clock->finish(); }};
}
