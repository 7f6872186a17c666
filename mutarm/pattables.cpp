// Both modes keep every line in memory; what differs between them is only
// what a user can see. Buffered mode (at most bufpats OldPatFile lines)
// translates the first bufpats NewPatFile lines while loading, so an illegal
// escape in any of them ends the run before the first input byte. Cycling
// mode translates a NewPatFile line only when a match first uses it, which
// is when a program that rereads its pattern files at every position would
// meet it; lines past the last OldPatFile line are never read.
#include "mutarm/pattables.h"

#include <cstring>

#include "common/msg.h"
#include "common/notation.h"
#include "platform/platform.h"

namespace {

// Reads one line, at most strsize - 1 bytes and up to and including a
// newline, into linebuf. False when the read ran into the end of the data
// (the bytes read then are no line) or failed, which sets s to unread.
bool readline(stream* fs, uint32_t strsize, std::string& linebuf, patfault unread, patstatus& s) {
  linebuf.clear();
  for (;;) {
    int c = sgetc(fs);
    if (c < 0) {
      if (serror(fs)) s = {unread};
      return false;
    }
    linebuf.push_back(static_cast<char>(c));
    if (c == '\n' || linebuf.size() == strsize - 1) return true;
  }
}

patstatus readtables(pattables& t, stream* oldfs, stream* newfs, const runopts& o) {
  std::string linebuf;
  patstatus s;
  // Old lines are translated in file order, so the first illegal escape of
  // the file is the one reported, whichever mode follows.
  while (readline(oldfs, o.strsize, linebuf, patoldunread, s)) {
    std::string& pat = t.oldpats.emplace_back();
    s = storepat(linebuf, t.literalsON, pat);
    if (s.fault != patok) return s;
    if (!pat.empty()) t.firstbyte[static_cast<unsigned char>(pat[0])] = 0;
  }
  if (s.fault != patok) return s;
  t.oldtailunused = !linebuf.empty();
  t.cycling = t.oldpats.size() > o.bufpats;
  if (!newfs) return s;
  size_t wanted = t.cycling ? t.oldpats.size() : o.bufpats;
  while (t.newpats.size() < wanted) {
    if (!readline(newfs, o.strsize, linebuf, patnewunread, s)) {
      // Only a piece that stands where an old line waits for its
      // replacement is worth a word; one past them pairs with nothing.
      t.newtailunused = !linebuf.empty() && t.newpats.size() < t.oldpats.size();
      break;
    }
    if (t.cycling) {
      t.newpats.push_back(linebuf);
      t.newready.push_back(false);
    } else {
      s = storepat(linebuf, t.literalsON, t.newpats.emplace_back());
      if (s.fault != patok) return s;
    }
  }
  return s;
}

}  // namespace

patstatus storepat(const std::string& linebuf, bool literalsON, std::string& slot) {
  size_t len = linebuf.empty() ? 0 : linebuf.size() - 1;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(linebuf.data());
  slot.assign(len, '\0');
  if (literalsON) {
    memcpy(slot.data(), text, len);
    return {};
  }
  size_t count = 0;
  patstatus s = detstr(text, len, reinterpret_cast<unsigned char*>(slot.data()), count);
  slot.resize(count);
  return s;
}

patstatus loadpats(stream* oldfs, stream* newfs, const runopts& o, pattables& t) {
  t = pattables{};
  t.literalsON = o.literalsON;
  memset(t.firstbyte, 1, sizeof t.firstbyte);
  return readtables(t, oldfs, newfs, o);
}

void warnunusedtails(const pattables& t) {
  static const char oldtail[] = "Last line of Old String file has no line end: not used.\n";
  static const char newtail[] = "Last line of New String file has no line end: not used.\n";
  if (t.oldtailunused)
    messagebytes(reinterpret_cast<const unsigned char*>(oldtail), sizeof oldtail - 1);
  if (t.newtailunused)
    messagebytes(reinterpret_cast<const unsigned char*>(newtail), sizeof newtail - 1);
}

patstatus newpat(pattables& t, size_t i, const std::string*& np) {
  np = nullptr;
  if (i >= t.newpats.size()) return {};
  if (t.cycling && !t.newready[i]) {
    // A line that fails stays as read.
    std::string pat;
    patstatus s = storepat(t.newpats[i], t.literalsON, pat);
    if (s.fault != patok) return s;
    t.newpats[i].swap(pat);
    t.newready[i] = true;
  }
  np = &t.newpats[i];
  return {};
}
