// Both modes keep every line in memory; what differs between them is only
// what a user can see. Buffered mode (at most bufpats OldPatFile lines)
// translates the first bufpats NewPatFile lines while loading, so an illegal
// escape in any of them ends the run before the first input byte. Cycling
// mode translates a NewPatFile line only when a match first uses it, which
// is when a program that rereads its pattern files at every position would
// meet it; lines past the last OldPatFile line are never read.
#include "mutarm/pattables.h"

#include <cstring>

#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/notation.h"
#include "platform/platform.h"

namespace {

// Reads one line, at most strsize - 1 bytes and up to and including a
// newline, into linebuf. False when the read ran into the end of the data:
// the bytes read then are no line.
bool readline(stream* fs, uint32_t strsize, std::string& linebuf, const char* accessmsg) {
  linebuf.clear();
  for (;;) {
    int c = sgetc(fs);
    if (c < 0) {
      if (serror(fs)) fail(EXIT_MEMORY, "%s", accessmsg);
      return false;
    }
    linebuf.push_back(static_cast<char>(c));
    if (c == '\n' || linebuf.size() == strsize - 1) return true;
  }
}

const char oldaccess[] = "Error when accessing Old String file.\n";
const char newaccess[] = "Error when accessing New String file.\n";

void readtables(pattables& t, stream* oldfs, stream* newfs, const runopts& o) {
  std::string linebuf;
  // Old lines are translated in file order, so the first illegal escape of
  // the file is the one reported, whichever mode follows.
  while (readline(oldfs, o.strsize, linebuf, oldaccess)) {
    t.oldpats.emplace_back();
    if (storepat(linebuf, t.literalsON, t.oldpats.back()) > 0)
      t.firstbyte[static_cast<unsigned char>(t.oldpats.back()[0])] = 0;
  }
  t.oldtailunused = !linebuf.empty();
  t.cycling = t.oldpats.size() > o.bufpats;
  if (!newfs) return;
  size_t wanted = t.cycling ? t.oldpats.size() : o.bufpats;
  while (t.newpats.size() < wanted) {
    if (!readline(newfs, o.strsize, linebuf, newaccess)) {
      // Only a piece that stands where an old line waits for its
      // replacement is worth a word; one past them pairs with nothing.
      t.newtailunused = !linebuf.empty() && t.newpats.size() < t.oldpats.size();
      break;
    }
    if (t.cycling) {
      t.newpats.push_back(linebuf);
      t.newready.push_back(false);
    } else {
      t.newpats.emplace_back();
      storepat(linebuf, t.literalsON, t.newpats.back());
    }
  }
}

}  // namespace

size_t storepat(const std::string& linebuf, bool literalsON, std::string& slot) {
  size_t len = linebuf.empty() ? 0 : linebuf.size() - 1;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(linebuf.data());
  slot.assign(len, '\0');
  if (literalsON) {
    memcpy(slot.data(), text, len);
  } else {
    slot.resize(detstr(text, len, reinterpret_cast<unsigned char*>(slot.data())));
  }
  return slot.size();
}

pattables loadpats(stream* oldfs, stream* newfs, const runopts& o) {
  pattables t;
  t.literalsON = o.literalsON;
  memset(t.firstbyte, 1, sizeof t.firstbyte);
  readtables(t, oldfs, newfs, o);
  return t;
}

void warnunusedtails(const pattables& t) {
  static const char oldtail[] = "Last line of Old String file has no line end: not used.\n";
  static const char newtail[] = "Last line of New String file has no line end: not used.\n";
  if (t.oldtailunused)
    messagebytes(reinterpret_cast<const unsigned char*>(oldtail), sizeof oldtail - 1);
  if (t.newtailunused)
    messagebytes(reinterpret_cast<const unsigned char*>(newtail), sizeof newtail - 1);
}

const std::string* newpat(pattables& t, size_t i) {
  if (i >= t.newpats.size()) return nullptr;
  if (t.cycling && !t.newready[i]) {
    std::string line;
    line.swap(t.newpats[i]);
    storepat(line, t.literalsON, t.newpats[i]);
    t.newready[i] = true;
  }
  return &t.newpats[i];
}
