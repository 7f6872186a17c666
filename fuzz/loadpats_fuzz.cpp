// loadpats on arbitrary pattern files, in buffered and cycling mode, with
// and without /L, read as memory streams (binary) or as files opened "rt"
// (CR dropped, 0x1A ends): the tables must hold exactly the lines that an
// independent splitter finds. In escape mode, files whose translated lines
// hold an illegal escape are left out, since those end the run by design.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/notation.h"
#include "fuzz/escapes.h"
#include "mutarm/pattables.h"
#include "platform/memstream.h"
#include "platform/platform.h"

namespace {

// The lines of a pattern file as read: pieces of at most strsize - 1 bytes,
// each ending at its newline or at that length; bytes that run into the end
// of the file make no line.
std::vector<std::string> splitlines(const std::string& bytes, bool textmode, uint32_t strsize) {
  std::vector<std::string> lines;
  std::string cur;
  for (unsigned char c : bytes) {
    if (textmode && c == 0x1A) break;
    if (textmode && c == '\r') continue;
    cur.push_back(char(c));
    if (c == '\n' || cur.size() == strsize - 1) {
      lines.push_back(cur);
      cur.clear();
    }
  }
  return lines;
}

bool legalline(const std::string& line) {
  return legalescapes(reinterpret_cast<const unsigned char*>(line.data()), line.size() - 1);
}

std::string pattern(const std::string& line, bool literal) {
  std::string body = line.substr(0, line.size() - 1);
  if (literal) return body;
  std::vector<unsigned char> out(body.size() + 1);
  return std::string(
      reinterpret_cast<char*>(out.data()),
      detstr(reinterpret_cast<const unsigned char*>(body.data()), body.size(), out.data()));
}

stream* openpat(int slot, const std::string& bytes, bool textmode, size_t bufsize) {
  return textmode ? sopen(scratchfile(slot, bytes), "rt") : smemory(bytes, bufsize);
}

void closepat(stream* s, bool textmode) {
  if (textmode)
    sclose(s);
  else
    sfree(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  runopts o;
  o.literalsON = fdp.ConsumeBool();
  bool textmode = fdp.ConsumeBool();
  bool withnew = fdp.ConsumeBool();
  o.strsize = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(3, 24) : 1000;
  o.bufpats = fdp.ConsumeIntegralInRange<uint16_t>(1, 12);
  size_t bufsize = fdp.ConsumeIntegralInRange<size_t>(0, 9);
  std::string newbytes = fdp.ConsumeRandomLengthString(4096);
  std::string oldbytes = fdp.ConsumeRemainingBytesAsString();

  std::vector<std::string> olds = splitlines(oldbytes, textmode, o.strsize);
  std::vector<std::string> news =
      withnew ? splitlines(newbytes, textmode, o.strsize) : std::vector<std::string>();
  bool cycling = olds.size() > o.bufpats;
  // Buffered mode reads bufpats NewPatFile lines, cycling mode one per
  // OldPatFile line.
  news.resize(std::min(news.size(), cycling ? olds.size() : size_t(o.bufpats)));
  if (!o.literalsON) {
    for (const std::string& l : olds)
      if (!legalline(l)) return 0;
    if (!cycling)
      for (const std::string& l : news)
        if (!legalline(l)) return 0;
  }

  stream* oldfs = openpat(0, oldbytes, textmode, bufsize);
  stream* newfs = withnew ? openpat(1, newbytes, textmode, bufsize) : nullptr;
  if (!oldfs || (withnew && !newfs)) abort();
  pattables t = loadpats(oldfs, newfs, o);
  closepat(oldfs, textmode);
  if (newfs) closepat(newfs, textmode);

  if (t.cycling != cycling || t.oldpats.size() != olds.size() || t.newpats.size() != news.size())
    abort();
  unsigned char first[256];
  for (int b = 0; b < 256; b++) first[b] = 1;
  for (size_t i = 0; i < olds.size(); i++) {
    if (t.oldpats[i] != pattern(olds[i], o.literalsON)) abort();
    if (!t.oldpats[i].empty()) first[static_cast<unsigned char>(t.oldpats[i][0])] = 0;
  }
  for (int b = 0; b < 256; b++)
    if (t.firstbyte[b] != first[b]) abort();
  for (size_t i = 0; i < news.size(); i++) {
    if (!o.literalsON && !legalline(news[i])) continue;
    const std::string* p = newpat(t, i);
    if (!p || *p != pattern(news[i], o.literalsON)) abort();
  }
  if (newpat(t, news.size())) abort();
  return 0;
}
