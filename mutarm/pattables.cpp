// Both modes keep every line in memory; what differs between them is only
// what a user can see. Buffered mode (at most bufpats OldPatFile lines)
// translates the first bufpats NewPatFile lines while loading, so an illegal
// escape in any of them ends the run before the first input byte. Cycling
// mode translates a NewPatFile line only when a match first uses it, which
// is when a program that rereads its pattern files at every position would
// meet it; lines past the last OldPatFile line are never read.
#include "mutarm/pattables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/notation.h"

namespace {

// The block for a file of length bytes: 1 MiB, or room for all of a
// shorter file (most pattern files are short); 64 KiB, what a pipe hands
// over at a time, when the length is not known.
size_t blockfor(int64_t bytes) {
  return bytes > 0 ? size_t(std::min<int64_t>(bytes + 1, 1 << 20)) : 64 << 10;
}

// Lines come out of large reads, split with memchr. A line that lies whole
// in the block is handed out where it stands; one that runs over the
// block's end is gathered in spill.
struct linereader {
  const bytesource& fs;
  // The DOS rules: a line is at most strsize - 1 bytes, its newline
  // included, and bytes that run into the end of the data are no line.
  // Otherwise a line has no limit, and the last one needs no line end.
  bool cutON;
  size_t limit;  // the most bytes of a line, its newline included
  patfault unread;
  int64_t length = fs.length ? fs.length(fs.context) : -1;
  size_t blocksize = blockfor(length);
  std::unique_ptr<unsigned char[]> block{new unsigned char[blocksize]};
  size_t pos = 0, len = 0;
  std::string spill{};
  bool cut = false;    // the last line ended at the limit, before a newline
  bool ended = false;  // the last line, which had no line end, is handed out
};

linereader makereader(const bytesource& fs, const filerules& o, patfault unread) {
  return {fs, o.dosON, o.dosON ? o.strsize - 1 : SIZE_MAX, unread};
}

// How many bytes end a line of n bytes at end: under the DOS rules its
// last one (the newline, or for a piece cut at the limit its last byte,
// which is lost); otherwise its LF, and a CR right before it (a list
// written on Windows).
inline size_t lineend(const linereader& r, const char* end, size_t n) {
  return r.cutON || n < 2 || end[-2] != '\r' ? 1 : 2;
}

// Sets line to the next line, less its line end (lineend); outside the DOS
// rules the bytes before the end of the data are the last line, whole.
// False when the data ended first or a read failed, which sets s to
// unread; under the DOS rules the bytes read before the end are then in
// spill, and are no line.
bool nextline(linereader& r, std::string_view& line, patstatus& s) {
  r.spill.clear();
  if (r.ended) return false;
  for (;;) {
    const unsigned char* p = r.block.get() + r.pos;
    size_t want = r.limit - r.spill.size();
    size_t look = std::min(want, r.len - r.pos);
    const void* nl = memchr(p, '\n', look);
    size_t take = nl ? size_t(static_cast<const unsigned char*>(nl) - p) + 1 : look;
    r.pos += take;
    if (nl || take == want) {
      r.cut = !nl;
      const char* start = reinterpret_cast<const char*>(p);
      if (!r.spill.empty()) {
        r.spill.append(start, take);
        start = r.spill.data();
        take = r.spill.size();
      }
      line = {start, take - lineend(r, start + take, take)};
      return true;
    }
    r.spill.append(reinterpret_cast<const char*>(p), take);
    r.pos = 0;
    int64_t got = r.fs.read(r.fs.context, r.block.get(), r.blocksize);
    r.len = got > 0 ? size_t(got) : 0;
    if (got <= 0) {
      if (got < 0) s = {r.unread};
      if (got < 0 || r.cutON || r.spill.empty()) return false;
      r.ended = true;
      line = r.spill;
      return true;
    }
  }
}

// Takes room for the bytes of a file that is one, before the first line:
// its length, which no list of its lines can pass. The count of lines
// grows as they come: the start of a file tells nothing of the rest (a
// million empty lines may precede a few long ones). The room stops at
// 64 MiB: a large file may hold far fewer bytes than its length says (a
// 0x1A ends a text file, NewPatFile is read only as far as lines are
// wanted), and a list that does grow past it grows as it goes.
void makeroom(patlist& l, linereader& r) {
  if (r.length > 0) l.reserve(size_t(std::min<int64_t>(r.length, 64 << 20)));
}

patstatus readtables(pattables& t, const bytesource& oldfs, const bytesource* newfs,
                     const filerules& o) {
  std::string_view line;
  patstatus s;
  // Old lines are translated in file order, so the first illegal escape of
  // the file is the one reported, whichever mode follows.
  linereader olds = makereader(oldfs, o, patoldunread);
  makeroom(t.oldpats, olds);
  std::string pat;
  while (nextline(olds, line, s)) {
    s = storepat(line, t.literalsON, pat);
    if (s.fault != patok) return s;
    if (olds.cut && t.oldcutline == 0) t.oldcutline = t.oldpats.size() + 1;
    t.oldpats.push(pat);
    if (!pat.empty()) t.firstbyte[static_cast<unsigned char>(pat[0])] = 0;
  }
  if (s.fault != patok) return s;
  t.oldtailunused = !olds.spill.empty();
  t.cycling = t.oldpats.size() > o.bufpats;
  if (!newfs) return s;
  size_t wanted = t.cycling ? t.oldpats.size() : o.bufpats;
  linereader news = makereader(*newfs, o, patnewunread);
  makeroom(t.newpats, news);
  while (t.newpats.size() < wanted) {
    if (!nextline(news, line, s)) {
      // Only a piece that stands where an old line waits for its
      // replacement is worth a word; one past them pairs with nothing.
      t.newtailunused = !news.spill.empty() && t.newpats.size() < t.oldpats.size();
      break;
    }
    if (news.cut && t.newcutline == 0 && t.newpats.size() < t.oldpats.size())
      t.newcutline = t.newpats.size() + 1;
    if (t.cycling) {
      t.newpats.push(line);
      t.newready.push_back(false);
    } else {
      s = storepat(line, t.literalsON, pat);
      if (s.fault != patok) return s;
      t.newpats.push(pat);
    }
  }
  return s;
}

}  // namespace

patstatus storepat(std::string_view line, bool literalsON, std::string& slot) {
  size_t len = line.size();
  const unsigned char* text = reinterpret_cast<const unsigned char*>(line.data());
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

patstatus loadpats(const bytesource& oldfs, const bytesource* newfs, const filerules& o,
                   pattables& t) {
  t = pattables{};
  t.literalsON = !o.escapesON;
  memset(t.firstbyte, 1, sizeof t.firstbyte);
  return readtables(t, oldfs, newfs, o);
}

patstatus newpatin(const pattables& t, size_t i, std::string& scratch,
                   std::optional<std::string_view>& np) {
  np.reset();
  if (i >= t.newpats.size()) return {};
  if (t.cycling && !t.newready[i]) {
    patstatus s = storepat(t.newpats[i], t.literalsON, scratch);
    if (s.fault != patok) return s;
    np = scratch;
    return {};
  }
  np = t.newpats[i];
  return {};
}

patstatus newpat(pattables& t, size_t i, std::optional<std::string_view>& np) {
  np.reset();
  if (i >= t.newpats.size()) return {};
  if (t.cycling && !t.newready[i]) {
    // A line that fails stays as read. A translation is never longer than
    // the line it comes from.
    std::string pat;
    patstatus s = storepat(t.newpats[i], t.literalsON, pat);
    if (s.fault != patok) return s;
    t.newpats.rewrite(i, pat);
    t.newready[i] = true;
  }
  np = t.newpats[i];
  return {};
}
