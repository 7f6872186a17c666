// Mutar: copies a byte stream and replaces one pattern in it.
#include <string>

#include "common/compat.h"
#include "common/exitcodes.h"
#include "common/getpats.h"
#include "common/msg.h"
#include "common/patstatus.h"
#include "common/runopts.h"
#include "common/runseam.h"
#include "common/runshell.h"
#include "common/streams.h"
#include "help/helpfront.h"
#include "mutar/library.h"
#include "platform/platform.h"

namespace {

helpprogram help{nullptr, "Could not access MUTAR.EXE!\n"};
// Both stay null unless ownoption meets the option; run hands them to getpats and probeoutput.
stream* oldfs = nullptr;  // opened by /O
stream* newfs = nullptr;  // opened by /R

// /O and /R open their files the moment they are met.
bool ownoption(const char* arg, runopts& o) {
  // The file name follows the letter directly, so /Oold.txt opens old.txt. A failed open is fatal
  // here, with a different exit code for each option.
  switch (arg[1]) {
    case 'O':
      o.oldfile = arg + 2;
      o.patfileON = true;
      oldfs = sopen(o.oldfile, "rb");
      if (!oldfs) fail(EXIT_MEMORY, "Error when opening Old String file.\n");
      return true;
    case 'R':
      o.newfile = arg + 2;
      o.patfileON = true;
      newfs = sopen(o.newfile, "rb");
      if (!newfs) fail(EXIT_FILESETUP, "Error when opening New String file.\n");
      return true;
  }
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  runopts o;
  int first =
      startprogram(help, "\nMutar v4.0 - by the Mutar authors\n\n", argc, argv, o, ownoption);
  // Skipped with pattern files, since the first remaining argument is then not a pattern.
  if (first < argc && !o.patfileON) helpword(help, argv[first]);
  patterns p;
  checkpat(getpats(argc, argv, first, o, oldfs, newfs, p));
  std::string lines = "Pattern Was Present On Command Line\n";
  if (o.patfileON)
    lines = std::string("Old Pattern In File: ") + o.oldfile +
            "\nNew Pattern In File: " + (o.newfile ? o.newfile : "<none>") + "\n";

  // Under the DOS rules the arguments after the patterns are ignored.
  int firstfile = dosON ? argc : o.patfileON ? first : first + 2;
  // Patterns typed as arguments take two places before the files: with first at 1, the files start
  // at argument 3. With pattern files they start at first itself.
  if (fileswanted(o, argc, firstfile)) {
    patternlist list;
    // One pair without forced sizes makes makelist choose the single-pattern engine. An empty old
    // pattern comes back as runnopattern.
    checkrun(makelist({{p.oldpat, p.newpat}}, list));
    return runonfiles(o, argc, argv, firstfile, list, false,
                      [&](const runstats&) { return lines; });
  }

  // Opened before the output because its stream is among those handed to probeoutput.
  stream* in = openinput(o);
  stream* const reads[] = {in, oldfs, newfs};
  stream* out = openoutput(probeoutput(o, reads, (oldfs ? 2 : 1) + (newfs ? 1 : 0)));
  if (!setbuffer(o, in) || !setbuffer(o, out))
    fail(EXIT_MEMORY, "Error allocating required buffers.\n");

  runstats st;
  progline pl;
  progline* progress = startprogress(pl, o, in);
  patternlist list;
  checkrun(makelist({{p.oldpat, p.newpat}}, list));
  streaminput input{in};
  // runlist resets st before it starts counting, so the counters belong to this run alone.
  checkrun(runlist(list, streamsource(input), streamsink(out),
                   engineoptsfrom(o, progress, false, o.reportON), st));
  // Has to follow runlist, which fills the counters that endrun and closerun are given.
  endrun(progress, st, in, out);
  return closerun(o, st, lines);
}

int main(int argc, char** argv) { return memoryguard(run, argc, argv); }
