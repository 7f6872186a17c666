#include "common/runopts.h"

#include <cstring>

#include "common/compat.h"
#include "common/errflag.h"
#include "common/exitcodes.h"
#include "common/msg.h"

namespace {

// "/s 100" would otherwise start the range at 0 and take 100 for the old
// pattern.
void needvalue(const char* arg) {
  if (!dosON && arg[2] == '\0') fail(EXIT_BADVALUE, "Illegal argument: %s\n", arg);
}

}  // namespace

bool quietasked(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i][0] == '/'; i++) {
    const char* arg = argv[i];
    if (arg[1] == 'h' || arg[1] == 'H') return false;
    if (arg[1] == 'q' && !strchr(arg + 2, '/')) return true;
  }
  return false;
}

uint32_t optnum(const char* arg) {
  needvalue(arg);
  uint32_t value = getnum(arg + 2);
  if (errflag & 1) fail(EXIT_BADVALUE, "Illegal argument: %s\n", arg);
  return value;
}

uint64_t optwidenum(const char* arg) {
  needvalue(arg);
  uint64_t value = getwidenum(arg + 2);
  if (errflag & 1) fail(EXIT_BADVALUE, "Illegal argument: %s\n", arg);
  return value;
}

void novalue(const char* arg) {
  if (strchr(arg + 2, '/')) fail(EXIT_UNKNOWNOPT, "Unknown argument: %s\n", arg);
}

const char* streamname(const char* name) { return name ? name : "con"; }

namespace {

void rangeoption(const char* arg, bool& given, uint64_t& pos, runopts& o) {
  // Both cases of a letter share one flag, so /s5 /S3 fails as a repeat.
  if (given) fail(EXIT_BADVALUE, "Illegal argument: %s\n", arg);
  pos = optwidenum(arg);
  given = true;
  // One flag covers both bounds: after /s10 /E3 the 10 counts lines too.
  if (arg[1] == 'S' || arg[1] == 'E') o.linesON = true;
}

// Applies an option that both programs share; false when the letter is not
// one of them.
bool sharedoption(const char* arg, runopts& o) {
  switch (arg[1]) {
    case 'a':
      novalue(arg);
      o.appendON = true;
      break;
    case 't':
      novalue(arg);
      o.truncateON = true;
      break;
    case 'm':
      novalue(arg);
      o.reportON = true;
      break;
    case 'q':
      novalue(arg);
      outputON = 0;
      break;
    case 'u':
      novalue(arg);
      o.bufferON = false;
      break;
    case 'i':
      o.infile = arg + 2;
      break;
    case 'o':
      o.outfile = arg + 2;
      break;
    case 'l':
      o.strsize = optnum(arg);
      break;
    case 'n':
      o.maxreps = optwidenum(arg);
      o.limitON = true;
      break;
    case 'p': {
      int16_t step = arg[2] == '\0' ? 5 : int16_t(uint16_t(optnum(arg)));
      if (step < 1 || step > 99) fail(EXIT_BADVALUE, "Illegal %% value: %d\n", step);
      o.pctstep = step;
      o.progressON = true;
      break;
    }
    case 's':
    case 'S':
      rangeoption(arg, o.startON, o.startpos, o);
      break;
    case 'e':
    case 'E':
      rangeoption(arg, o.endON, o.endpos, o);
      break;
    // The letters of the runs over files are the Linux rules' own: under
    // the DOS rules they are unknown, as every letter without a meaning.
    case 'w':
      if (dosON) return false;
      // A suffix with a "/" would put the backup in another folder, where
      // no hard link may reach.
      if (strchr(arg + 2, '/')) fail(EXIT_BADVALUE, "Illegal argument: %s\n", arg);
      o.inplaceON = true;
      o.backupsuffix = arg[2] ? arg + 2 : nullptr;
      break;
    case 'r':
      if (dosON) return false;
      novalue(arg);
      o.walkON = true;
      break;
    case 'f':
      if (dosON) return false;
      o.listfile = arg + 2;
      break;
    case 'd':
      if (dosON) return false;
      novalue(arg);
      o.dryON = true;
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

int optionloop(int argc, char** argv, runopts& o, const optionhooks& hooks) {
  int i = 1;
  for (; i < argc && argv[i][0] == '/'; i++) {
    const char* arg = argv[i];
    if (arg[1] == 'h' || arg[1] == 'H') hooks.helpoption(arg);
    if (!sharedoption(arg, o) && !hooks.ownoption(arg, o))
      fail(EXIT_UNKNOWNOPT, "Unknown argument: %s\n", arg);
  }
  return i;
}
