/*
 * Strings the steps of a run together around an engine, over one input and output or, through
 * runonfiles, over many files. The runopts that startprogram fills steers the later steps.
 * Conflicting options and failed writes end the process on the spot; a run that gets through
 * returns its exit code.
 */
#include "common/runshell.h"

#include "common/compat.h"
#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/runseam.h"
#include "common/streams.h"
#include "help/helpfront.h"
#include "platform/platform.h"

void startrun(const char* banner, int argc, char** argv) {
  platforminit();
  compatmode();
  stdiomode();
  // The banner comes before the option loop, so /q has to be looked up ahead of it; under dosON
  // neither /q nor the terminal is asked about.
  if (dosON || (sterminal(stderror()) && !quietasked(argc, argv))) sprint(stderror(), "%s", banner);
}

int startprogram(helpprogram& help, const char* banner, int argc, char** argv, runopts& o,
                 bool (*ownoption)(const char* arg, runopts& o)) {
  startrun(banner, argc, argv);
  helpstart(help, argc, argv);
  return optionloop(argc, argv, o, {ownoption, [&help](const char* arg) { helpfront(help, arg); }});
}

progline* startprogress(progline& pl, runopts& o, stream* in) {
  // Cleared in o itself, so later readers of the options see no progress line either.
  if (!o.infile) o.progressON = false;
  if (!o.progressON) return nullptr;
  progstart(pl, slength(in), o.pctstep);
  return &pl;
}

void endrun(progline* pl, const runstats& st, stream* in, stream* out) {
  if (pl) progend(*pl, st.numreps);
  closestreams(in, out);
}

int closerun(const runopts& o, const runstats& st, const std::string& patternlines) {
  warninputend();
  if (o.reportON) printreport(o, st, patternlines.c_str());
  return st.numreps == 0 ? EXIT_NOMATCH : EXIT_REPLACED;
}

bool fileswanted(const runopts& o, int argc, int firstfile) {
  if (firstfile >= argc && !o.listfile) {
    if (o.inplaceON || o.dryON) fail(EXIT_BADVALUE, "No file named: /w and /d need file names.\n");
    return false;
  }
  if (o.infile) fail(EXIT_BADVALUE, "Input file (/i) and file names cannot be used together.\n");
  if (o.outfile && (o.inplaceON || o.dryON))
    fail(EXIT_BADVALUE, "Output file (/o) cannot be used with /w or /d.\n");
  return true;
}

int runonfiles(const runopts& o, int argc, char** argv, int firstfile, const patternlist& list,
               bool countcycles, const std::function<std::string(const runstats&)>& patternlines) {
  fileplan plan;
  for (int i = firstfile; i < argc; i++) plan.names.push_back(argv[i]);
  plan.list = o.listfile;
  plan.walkON = o.walkON;
  plan.inplaceON = o.inplaceON;
  plan.suffix = o.backupsuffix;
  plan.dryON = o.dryON;
  plan.reportON = o.reportON;
  plan.pctstep = o.progressON ? o.pctstep : 0;
  // No read streams are passed, so probeoutput compares the output with none here.
  stream* out = openoutput(probeoutput(o, nullptr, 0));
  if (!setbuffer(o, out)) fail(EXIT_MEMORY, "Error allocating required buffers.\n");
  filetotals t = runfiles(plan, list, engineoptsfrom(o, nullptr, countcycles, o.reportON), out);
  // Closing comes before the fault is checked, so output still buffered is written out even when
  // the run failed.
  if (!sclose(out)) ioabort();
  checkrun(t.fatal);
  if (o.reportON)
    printreport(o, t.st, patternlines(t.st).c_str(),
                filereportnames(plan, streamname(o.outfile), t.files).c_str());
  // A failed file outranks the counts: with code 3 and 10 replacements the result is 3.
  if (t.code != 0) return t.code;
  return t.st.numreps == 0 ? EXIT_NOMATCH : EXIT_REPLACED;
}
