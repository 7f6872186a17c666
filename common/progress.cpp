/*
 * Keeps a one-line progress display on standard error by backing over the old figures and writing
 * new ones, and prints the counters of a run. progstart must come first, since it sets the
 * console, step size and shown length that the later calls rely on; progend wipes the line.
 */
#include "common/progress.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

const char fixedtext[] = "Number Matches / % Completed:  ";
const int fixedlen = sizeof fixedtext - 1;

void repeat(stream* console, char c, int n) {
  std::string s(size_t(n), c);
  swrite(console, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Writes the changing part over the one on the console.
void showvalue(progline& pl, const char* text) {
  repeat(pl.console, '\b', pl.shownlen);
  std::string s(text);
  swrite(pl.console, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  pl.shownlen = int(s.size());
}

}  // namespace

void progstart(progline& pl, int64_t bytes, int16_t pctstep) {
  // An unknown length (a pipe, a FIFO, a socket, a device other than the
  // console) reads as -1, which makes the steps too large to pass: the
  // percentage stays at 0 until the final 100%.
  uint64_t length = uint64_t(bytes);
  pl.pctstep = pctstep;
  pl.stepbytes = (length / 100) * uint64_t(int64_t(pctstep));
  // An input under 100 bytes gives 0 here, and progcount divides by this value.
  if (pl.stepbytes == 0) pl.stepbytes = 1;
  pl.console = stderror();
  ssetbuf(pl.console, 0);
  sprint(pl.console, "%s0 / 0%%", fixedtext);
  // The length of "0 / 0%", which the first showvalue backs over.
  pl.shownlen = 6;
  pl.pctshown = 0;
}

void progstep(progline& pl, uint64_t steps, uint64_t numreps) {
  pl.pctshown += int64_t(steps) * pl.pctstep;
  char value[64];
  snprintf(value, sizeof value, "%llu / %lld%%", (unsigned long long)numreps,
           (long long)pl.pctshown);
  showvalue(pl, value);
}

void progcount(progline& pl, uint64_t& stepcount, uint64_t numreps) {
  if (stepcount <= pl.stepbytes) return;
  // Subtracting 1 leaves the last step of an exact multiple pending: with stepbytes 100, 250 makes
  // 2 steps and keeps 50, while 200 makes 1 and keeps 100.
  uint64_t steps = (stepcount - 1) / pl.stepbytes;
  stepcount -= steps * pl.stepbytes;
  progstep(pl, steps, numreps);
}

void progend(progline& pl, uint64_t numreps) {
  char value[64];
  snprintf(value, sizeof value, "%llu / 100%%", (unsigned long long)numreps);
  showvalue(pl, value);
  int whole = pl.shownlen + fixedlen;
  // Back to the start of the line, blanks over the text, then back again so that later output
  // begins there.
  repeat(pl.console, '\b', whole);
  repeat(pl.console, ' ', whole);
  repeat(pl.console, '\b', whole);
  ssetbuf(pl.console, 2000);
}

void printreport(const runopts& o, const runstats& st, const char* patternlines,
                 const char* namelines) {
  stream* err = stderror();
  if (namelines)
    sprint(err, "%s", namelines);
  else
    sprint(err, "Input File: %s\nOutput File: %s\n", streamname(o.infile), streamname(o.outfile));
  sprint(err, "%s", patternlines);
  // A count of 0 stays 0 instead of wrapping; any other shows one less, so 1 prints as 0.
  auto lines = [](uint64_t n) { return (unsigned long long)(n == 0 ? 0 : n - 1); };
  sprint(err, "Bytes Read: %-12llu  Bytes Written: %llu\n", (unsigned long long)st.bytesread,
         (unsigned long long)st.byteswritten);
  sprint(err, "Lines Read: %-12llu  Lines Written: %llu\n", lines(st.linesread),
         lines(st.lineswritten));
  sprint(err, "Total Number Replacements Performed: %llu\n", (unsigned long long)st.numreps);
}
