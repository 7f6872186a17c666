#include "common/runshell.h"

#include "common/compat.h"
#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/streams.h"
#include "help/helpfront.h"
#include "platform/platform.h"

void startrun(const char* banner, int argc, char** argv) {
  platforminit();
  compatmode();
  stdiomode();
  if (dosON || (sterminal(stderror()) && !quietasked(argc, argv))) sprint(stderror(), "%s", banner);
}

int startprogram(helpprogram& help, const char* banner, int argc, char** argv, runopts& o,
                 bool (*ownoption)(const char* arg, runopts& o)) {
  startrun(banner, argc, argv);
  helpstart(help, argc, argv);
  return optionloop(argc, argv, o, {ownoption, [&help](const char* arg) { helpfront(help, arg); }});
}

progline* startprogress(progline& pl, runopts& o, stream* in) {
  if (!o.infile) o.progressON = false;
  if (!o.progressON) return nullptr;
  progstart(pl, in, o.pctstep);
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
