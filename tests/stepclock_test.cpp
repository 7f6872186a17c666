// The step clock over a fake engine: the range bounds, the cap and the
// cycle limit as a loop reading one byte at a time would apply them, the
// look-ahead of earlier attempts included; where the clock asks the engine
// for look-ahead depths; the progress steps; and failures of the source,
// the sink and the engine as the run's status.
#include "engine/stepclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t newlines(const std::string& s) { return uint64_t(std::count(s.begin(), s.end(), '\n')); }

// One pattern, found and compared a byte at a time, and a fixed
// replacement. It records the windows the clock asks look-ahead depths for
// and the matches it is asked to replace; from its failat-th replacement
// on (1: the first; 0: never) it fails. With repeats a match comes with
// the matches right after it.
struct fakeengine {
  static constexpr bool countsscans = true;
  std::string pat, rep;
  uint64_t failat = 0;
  bool repeats = false;
  size_t maxlen = pat.size();
  struct window {
    uint64_t from, to;
  };
  mutable std::vector<window> leadwindows{};
  std::vector<clockmatch> replaced{};
  replacement r{};
  runstatus failure{};
  bool failed = false;

  // How far an attempt at q agrees with the pattern.
  uint64_t agreed(const inputwindow& w, uint64_t q) const {
    uint64_t k = 0;
    while (k < pat.size() && q + k < w.end() && *w.at(q + k) == static_cast<unsigned char>(pat[k]))
      k++;
    return k;
  }

  clockmatch find(const inputwindow& w, uint64_t from, uint64_t to) {
    for (uint64_t q = from; q < to && q + pat.size() <= w.end(); q++) {
      if (agreed(w, q) != pat.size()) continue;
      clockmatch m{q, pat.size(), 0};
      for (uint64_t n = q + m.len; repeats && n < to && n + m.len <= w.end(); n += m.len) {
        if (agreed(w, n) != pat.size()) break;
        m.count++;
      }
      return m;
    }
    return {};
  }

  // Each attempt at q, but inside a remembered match, reads through
  // q + agreed(q), one byte past the bytes that agree.
  void leads(const inputwindow& w, uint64_t from, uint64_t to, const std::deque<clockmatch>& recent,
             std::vector<uint32_t>& lead) const {
    leadwindows.push_back({from, to});
    lead.assign(size_t(to - from + 1), 0);
    uint64_t reached = 0;
    for (uint64_t q = from;; q++) {
      lead[q - from] = uint32_t(std::max(q + 1, reached) - q - 1);
      if (q == to) return;
      auto m = std::find_if(recent.begin(), recent.end(),
                            [q](const clockmatch& m) { return m.pos <= q && q < m.pos + m.len; });
      if (m != recent.end() && m->pos < q) continue;
      reached = std::max(reached, q + 1 + (m != recent.end() ? pat.size() : agreed(w, q)));
    }
  }

  uint64_t countscans(const inputwindow& w, uint64_t from, uint64_t to) const {
    uint64_t n = 0;
    for (uint64_t q = from; q < to; q++) n += *w.at(q) == static_cast<unsigned char>(pat[0]);
    return n;
  }

  uint64_t nthscan(const inputwindow& w, uint64_t from, uint64_t to, uint64_t n) const {
    for (uint64_t q = from; q < to; q++)
      if (*w.at(q) == static_cast<unsigned char>(pat[0]) && --n == 0) return q;
    return never;
  }

  const replacement& replace(const clockmatch& m) {
    replaced.push_back(m);
    if (failat != 0 && replaced.size() >= failat) {
      failed = true;
      failure = {runbadescape, "fake"};
      r = {nullptr, 0, 0, 0, 0};
      return r;
    }
    r = {reinterpret_cast<const unsigned char*>(rep.data()), uint32_t(rep.size()),
         uint32_t(newlines(pat)), uint32_t(newlines(rep)),
         uint32_t(std::count(pat.begin() + 1, pat.end(), pat[0]))};
    return r;
  }

  const runstatus* fault() const { return failed ? &failure : nullptr; }
};

// The input in reads of at most readmax bytes (0: as many as asked for);
// a read past failafter bytes fails.
struct testinput {
  std::string bytes;
  size_t readmax = 0;
  size_t failafter = std::string::npos;
  size_t at = 0;
};

int64_t readinput(void* context, unsigned char* p, size_t n) {
  testinput& in = *static_cast<testinput*>(context);
  if (in.at >= in.failafter) return -1;
  n = std::min({n, in.bytes.size() - in.at, in.failafter - in.at});
  if (in.readmax > 0) n = std::min(n, in.readmax);
  memcpy(p, in.bytes.data() + in.at, n);
  in.at += n;
  return int64_t(n);
}

struct testoutput {
  std::string bytes;
  bool failing = false;
};

bool writeoutput(void* context, const unsigned char* p, size_t n) {
  testoutput& out = *static_cast<testoutput*>(context);
  if (out.failing) return false;
  out.bytes.append(reinterpret_cast<const char*>(p), n);
  return true;
}

struct progresscall {
  uint64_t steps, numreps;
  bool operator==(const progresscall&) const = default;
};

void recordprogress(void* context, uint64_t steps, uint64_t numreps) {
  static_cast<std::vector<progresscall>*>(context)->push_back({steps, numreps});
}

struct outcome {
  runstatus status;
  std::string out;
  runstats st;
  std::vector<progresscall> progress;
};

// Runs the clock over e; stepbytes 0: no progress.
outcome clockrun(fakeengine& e, testinput in, engineopts o, uint64_t stepbytes = 0,
                 bool failingsink = false) {
  outcome r;
  if (stepbytes > 0) o.progress = {stepbytes, recordprogress, &r.progress};
  testoutput out{"", failingsink};
  const bytesource source{&in, readinput};
  const bytesink sink{&out, writeoutput};
  stepclock<fakeengine> clock(e, source, sink, o, r.st);
  r.status = clock.run();
  r.out = out.bytes;
  return r;
}

// The clock's block sizes and the source's reads: one byte at a time, a
// match across reads and blocks, and the real size at once.
const struct { size_t blocksize, readmax; } readings[] = {{1, 1}, {2, 3}, {7, 0}, {0, 0}};

TEST(Stepclock, BoundsCapAndCycleLimitAsTheSteps) {
  struct boundcase {
    const char* name;
    const char* pat;
    std::string input;
    engineopts o;
    std::string want;
  };
  // Positions count from 1; the replacement is "-".
  const boundcase cases[] = {
      {"no bound", "ab", "abxab", {}, "-x-"},
      {"empty input", "ab", "", {.endON = true, .endpos = 1}, ""},
      // Nothing is read ahead before the start bound: the step on byte 2
      // is the first to attempt.
      {"start byte", "ab", "abab", {.startON = true, .startpos = 2}, "ab-"},
      // Line 2 has begun once its newline is read, at the step on it.
      {"start line on the newline before it",
       "\nab",
       "x\nab\nab",
       {.startON = true, .linesON = true, .startpos = 2},
       "x--"},
      // The attempt on byte 1 read through byte 3: the step on byte 2 has
      // passed the end bound although a match starts there.
      {"end byte passed by the look-ahead", "aab", "aaab", {.endON = true, .endpos = 2}, "aaab"},
      {"end byte one further", "aab", "aaab", {.endON = true, .endpos = 3}, "a-"},
      {"end byte with a match past it", "ab", "xab", {.endON = true, .endpos = 2}, "x-"},
      {"end 0", "ab", "ab", {.endON = true, .endpos = 0}, "ab"},
      {"end line with a match into the next",
       "b\na",
       "ab\nab",
       {.endON = true, .linesON = true, .endpos = 1},
       "a-b"},
      {"start and end lines",
       "ab",
       "ab\nab\nab\nab",
       {.startON = true, .endON = true, .linesON = true, .startpos = 2, .endpos = 3},
       "ab\n-\n-\nab"},
      {"cap", "ab", "ababab", {.limitON = true, .maxreps = 2}, "--ab"},
      {"cap 0", "ab", "ab", {.limitON = true, .maxreps = 0}, "ab"},
      // Scans are the positions holding "a": the third is never made.
      {"cycle limit",
       "ab",
       "aXabab",
       {.countcyclesON = true, .cyclelimitON = true, .maxcycles = 2},
       "aX-ab"},
  };
  for (const boundcase& c : cases) {
    for (auto [blocksize, readmax] : readings) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(blocksize) + ", reads of " +
                   std::to_string(readmax));
      fakeengine e{c.pat, "-"};
      engineopts o = c.o;
      o.blocksize = blocksize;
      outcome r = clockrun(e, {c.input, readmax}, o);
      ASSERT_EQ(r.status.fault, runok);
      EXPECT_EQ(r.out, c.want) << testing::PrintToString(c.input);
      EXPECT_EQ(r.st.numreps, e.replaced.size());
      EXPECT_EQ(r.st.numreps, uint64_t(std::count(c.want.begin(), c.want.end(), '-')));
      const uint64_t lines = c.input.empty() ? 0 : 1;
      EXPECT_EQ(r.st.bytesread, c.input.size());
      EXPECT_EQ(r.st.linesread, lines + newlines(c.input));
      EXPECT_EQ(r.st.byteswritten, r.out.size());
      EXPECT_EQ(r.st.lineswritten, lines + newlines(r.out));
      if (c.o.countcyclesON) {
        EXPECT_EQ(r.st.numcycles, c.o.maxcycles);
      }
    }
  }
}

// Away from every threshold the clock only finds matches; it asks for
// look-ahead depths only over windows that end at a threshold and reach
// back less than twice the longest pattern from it.
TEST(Stepclock, LooksAheadOnlyNearThresholds) {
  std::string input;
  for (uint32_t x = 7; input.size() < 6000;) {
    x = x * 1103515245 + 12345;
    input += "aab\n"[(x >> 16) % 4];
  }
  const std::string pat = "aab";
  const uint64_t maxlen = pat.size();
  // The offset of the 300th newline: line 300 ends there.
  uint64_t nl300 = 0;
  for (uint64_t k = 0; k < 300; nl300++) k += input[nl300] == '\n';
  nl300--;
  struct lookcase {
    const char* name;
    engineopts o;
    uint64_t stepbytes;
    // The thresholds: a multiple of every, or at; no windows when both are 0.
    uint64_t every, at;
  };
  const lookcase cases[] = {
      {"no bound", {}, 0, 0, 0},
      {"start bound", {.startON = true, .startpos = 3000}, 0, 0, 0},
      {"end byte", {.endON = true, .endpos = 2500}, 0, 0, 2500},
      {"end line", {.endON = true, .linesON = true, .endpos = 300}, 0, 0, nl300},
      {"progress", {}, 1000, 1000, 0},
      // The cap's threshold is the front after the last match replaced.
      {"cap", {.limitON = true, .maxreps = 50}, 0, 0, never},
  };
  for (const lookcase& c : cases) {
    for (auto [blocksize, readmax] : readings) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(blocksize));
      fakeengine e{pat, "-"};
      engineopts o = c.o;
      o.blocksize = blocksize;
      outcome r = clockrun(e, {input, readmax}, o, c.stepbytes);
      ASSERT_EQ(r.status.fault, runok);
      uint64_t at = c.at;
      if (at == never) at = e.replaced.back().pos + e.replaced.back().len;
      if (c.every == 0 && at == 0) {
        EXPECT_TRUE(e.leadwindows.empty());
        continue;
      }
      EXPECT_FALSE(e.leadwindows.empty());
      for (const fakeengine::window& w : e.leadwindows) {
        const uint64_t x = c.every ? (w.to + c.every - 1) / c.every * c.every : at;
        EXPECT_LE(w.to, x) << "window " << w.from << " to " << w.to;
        EXPECT_GE(w.from + 2 * maxlen, x + 2) << "window " << w.from << " to " << w.to;
      }
    }
  }
}

// Each call stands for every step of stepbytes read since the last one,
// the look-ahead included, however far a match jumped.
TEST(Stepclock, ProgressStepsCatchUpWithTheLookAhead) {
  struct progresscase {
    const char* name;
    const char* pat;
    std::string input;
    engineopts o;
    uint64_t stepbytes;
    std::vector<progresscall> want;
  };
  const progresscase cases[] = {
      {"every byte", "zz", "abcd", {}, 1, {{1, 0}, {1, 0}, {1, 0}}},
      // The first match read 5 bytes: the step after it makes 4 steps.
      {"a match in one call", "aaaa", "aaaaaaaa", {}, 1, {{4, 1}}},
      {"steps of 3", "ab", "xxabxxabxx", {}, 3, {{1, 1}, {1, 1}, {1, 2}}},
      // Past the end bound every byte passes, the look-ahead carried on.
      {"past the end bound",
       "ab",
       "abababab",
       {.endON = true, .endpos = 2},
       2,
       {{1, 1}, {1, 1}, {1, 1}}},
      {"before the start bound",
       "ab",
       "xxxxab",
       {.startON = true, .startpos = 5},
       2,
       {{1, 0}, {1, 0}}},
  };
  for (const progresscase& c : cases) {
    for (auto [blocksize, readmax] : readings) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(blocksize));
      fakeengine e{c.pat, "-"};
      engineopts o = c.o;
      o.blocksize = blocksize;
      outcome r = clockrun(e, {c.input, readmax}, o, c.stepbytes);
      ASSERT_EQ(r.status.fault, runok);
      EXPECT_EQ(r.progress, c.want);
    }
  }
}

// Runs of adjacent matches that the engine gives at once come out as the
// same matches one at a time: the output, the counts, the progress steps,
// a threshold inside a run and the engine failing in one. The replacements
// are one byte, several with a newline, and none.
TEST(Stepclock, RepeatedMatchesAsOneAtATime) {
  struct repeatcase {
    const char* name;
    engineopts o;
    uint64_t stepbytes;
    uint64_t failat;
  };
  const std::string input = "xababab\nababxabab\nabababababab\nab";
  const repeatcase cases[] = {
      {"no bound", {}, 0, 0},
      {"scans counted", {.countcyclesON = true}, 0, 0},
      {"end byte inside a run", {.endON = true, .endpos = 24}, 0, 0},
      // The matches are remembered while the newline is not read yet.
      {"end line", {.endON = true, .linesON = true, .endpos = 2}, 0, 0},
      {"start line", {.startON = true, .linesON = true, .startpos = 2}, 0, 0},
      {"cap inside a run", {.limitON = true, .maxreps = 7}, 0, 0},
      {"cycle limit", {.countcyclesON = true, .cyclelimitON = true, .maxcycles = 9}, 0, 0},
      {"progress", {}, 5, 0},
      {"engine fails at the first match of a run", {}, 0, 1},
  };
  for (const repeatcase& c : cases) {
    for (const char* rep : {"-", "<\n>", ""}) {
      for (auto [blocksize, readmax] : readings) {
        SCOPED_TRACE(std::string(c.name) + ", replacement " + testing::PrintToString(rep) +
                     ", block " + std::to_string(blocksize) + ", reads of " +
                     std::to_string(readmax));
        engineopts o = c.o;
        o.blocksize = blocksize;
        fakeengine single{"ab", rep, c.failat};
        fakeengine runs{"ab", rep, c.failat, true};
        outcome want = clockrun(single, {input, readmax}, o, c.stepbytes);
        outcome got = clockrun(runs, {input, readmax}, o, c.stepbytes);
        EXPECT_EQ(got.status.fault, want.status.fault);
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.st.numreps, want.st.numreps);
        EXPECT_EQ(got.st.numcycles, want.st.numcycles);
        EXPECT_EQ(got.st.byteswritten, want.st.byteswritten);
        EXPECT_EQ(got.st.lineswritten, want.st.lineswritten);
        EXPECT_EQ(got.progress, want.progress);
      }
    }
  }
}

// A failed read, write or engine stops the run where it stands; what the
// steps produced before it is written out.
TEST(Stepclock, FailuresComeBackAsStatuses) {
  struct failcase {
    const char* name;
    size_t failafter;  // input bytes read before a read fails
    bool failingsink;
    uint64_t failat;  // the replacement that fails
    runfault want;
    std::string wantout;
  };
  const failcase cases[] = {
      {"first read fails", 0, false, 0, runreadfailed, ""},
      {"read fails past a match", 4, false, 0, runreadfailed, "xx-"},
      {"write fails", std::string::npos, true, 0, runwritefailed, ""},
      {"engine fails at its second match", std::string::npos, false, 2, runbadescape, "xx-x"},
  };
  for (const failcase& c : cases) {
    SCOPED_TRACE(c.name);
    fakeengine e{"ab", "-", c.failat};
    outcome r = clockrun(e, {"xxabxabxab", 0, c.failafter}, {}, 0, c.failingsink);
    EXPECT_EQ(r.status.fault, c.want);
    if (c.want == runbadescape) {
      EXPECT_EQ(r.status.text, "fake");
    }
    EXPECT_EQ(r.out, c.wantout);
  }
}

}  // namespace
