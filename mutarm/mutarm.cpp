// MutarM: copies a byte stream and replaces many patterns in it, read one
// per line from two pattern files.
#include <string>

#include "common/compat.h"
#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/patstatus.h"
#include "common/patwarn.h"
#include "common/runopts.h"
#include "common/runseam.h"
#include "common/runshell.h"
#include "common/streams.h"
#include "help/helpfront.h"
#include "mutar/library.h"
#include "platform/platform.h"

namespace {

// The buffer of each pattern file while buffering is on; no option sets it.
const size_t iobufsize = 4000;

helpprogram help{nullptr, "Could not access MUTARM.EXE!\n"};

bool ownoption(const char* arg, runopts& o) {
  switch (arg[1]) {
    case 'L':
      novalue(arg);
      o.literalsON = true;
      return true;
    case 'b':
    case 'B':  // sets bufpats too, as it always has: scripts may rely on it
      o.bufpats = uint16_t(optnum(arg));
      return true;
    case 'N':
      o.maxcycles = optwidenum(arg);
      o.maxrepsON = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

int run(int argc, char** argv) {
  runopts o;
  o.strsize = 1000;
  int first =
      startprogram(help, "\nMutarM v4.0 - by the Mutar authors\n\n", argc, argv, o, ownoption);
  if (first >= argc) fail(EXIT_BADVALUE, "No Old String file given.\n");
  helpword(help, argv[first]);
  const char* oldname = argv[first];
  const char* newname = first + 1 < argc ? argv[first + 1] : nullptr;

  // Under the DOS rules the pattern files are text files.
  const char* patmode = dosON ? "rt" : "rb";
  stream* oldfs = sopen(oldname, patmode);
  if (!oldfs) fail(EXIT_MEMORY, "Error when opening Old String file.\n");
  stream* newfs = newname ? sopen(newname, patmode) : nullptr;
  if (newname && !newfs) fail(EXIT_FILESETUP, "Error when opening New String file.\n");
  // The tables grow as lines are read; what is refused here is a size that
  // holds no pattern at all: no slots, or no room for one byte and its
  // newline.
  if (o.bufpats == 0 || o.strsize < 3) fail(EXIT_MEMORY, "Error allocating required buffers.\n");
  std::string lines = std::string("Old Pattern File: ") + oldname +
                      "\nNew Pattern File: " + (newname ? newname : "<none>") + "\n";
  auto patternlines = [&](const patternlist& list, const runstats& st) {
    if (notesof(list).cycling)
      return lines + "Total Number Pattern-File Cycles: " + std::to_string(st.numcycles) + "\n";
    return lines +
           (newfs ? "Pattern Files Buffered In Memory\n" : "Pattern File Buffered In Memory\n");
  };
  streaminput olds{oldfs}, news{newfs};
  bytesource oldsource = streamsource(olds);
  bytesource newsource = newfs ? streamsource(news) : bytesource{};

  // Under the DOS rules the arguments after the patterns are ignored.
  int firstfile = dosON ? argc : first + 2;
  if (fileswanted(o, argc, firstfile)) {
    if (o.bufferON && ((newfs && !ssetbuf(newfs, iobufsize)) || !ssetbuf(oldfs, iobufsize)))
      fail(EXIT_FILESETUP, "Error setting up file I/O.\n");
    // Every file's run reads the list's look-ahead when one has a threshold
    // or the progress line: built at once, it is shared by all of them.
    bool depths = hasthreshold(engineoptsfrom(o, nullptr, true)) || o.progressON;
    patternlist list;
    checkrun(readlist(oldsource, newfs ? &newsource : nullptr,
                      {!o.literalsON, o.strsize, o.bufpats, depths, dosON}, list));
    sclose(oldfs);
    if (newfs) sclose(newfs);
    int code = runonfiles(o, argc, argv, firstfile, list, true,
                          [&](const runstats& st) { return patternlines(list, st); });
    warnpatterns(notesof(list));
    return code;
  }

  stream* in = openinput(o);
  stream* const reads[] = {in, oldfs, newfs};
  outplan plan = probeoutput(o, reads, newfs ? 3 : 2);
  if (!setbuffer(o, in) || (o.bufferON && newfs && !ssetbuf(newfs, iobufsize)) ||
      (o.bufferON && !ssetbuf(oldfs, iobufsize)))
    fail(EXIT_FILESETUP, "Error setting up file I/O.\n");

  runstats st;
  progline pl;
  progline* progress = startprogress(pl, o, in);
  const engineopts e = engineoptsfrom(o, progress, true, o.reportON);
  filerules rules{!o.literalsON, o.strsize, o.bufpats, hasthreshold(e), dosON};
  patternlist list;
  checkrun(readlist(oldsource, newfs ? &newsource : nullptr, rules, list));
  // Only now is the output created or emptied: a pattern file that fails
  // to load leaves it as it was.
  stream* out = openoutput(plan);
  if (!setbuffer(o, out)) fail(EXIT_FILESETUP, "Error setting up file I/O.\n");
  streaminput input{in};
  checkrun(runlist(list, streamsource(input), streamsink(out), e, st));
  endrun(progress, st, in, out);
  sclose(oldfs);
  if (newfs) sclose(newfs);
  warnpatterns(notesof(list));
  return closerun(o, st, patternlines(list, st));
}

int main(int argc, char** argv) { return memoryguard(run, argc, argv); }
