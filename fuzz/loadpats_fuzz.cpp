// loadpats on arbitrary pattern files, under the DOS rules and outside
// them, in buffered and cycling mode, with and without /L, read as memory
// streams (binary) or as files opened "rt" (CR dropped, 0x1A ends): the
// tables must hold exactly the lines that an independent splitter finds,
// translated as detstr translates each, and loading must stop at the first
// line that detstr refuses with that line's status (in cycling mode a
// NewPatFile line gives it only on first use).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compat.h"
#include "reference/streamrun.h"
#include "common/notation.h"
#include "fuzz/scratchfile.h"
#include "mutarm/pattables.h"
#include "platform/memstream.h"
#include "platform/platform.h"
#include "reference/listcase.h"

namespace {

// The lines of a pattern file as read, without their line ends. Under the
// DOS rules: pieces of at most strsize - 1 bytes, each ending at its
// newline or at that length, which it loses; bytes that run into the end
// of the file make no line. Otherwise: lines ending at a newline, which
// they lose with a CR right before it, and a last one that ends with the
// file.
std::vector<std::string> splitlines(const std::string& bytes, bool textmode, bool dos,
                                    uint32_t strsize) {
  std::vector<std::string> lines;
  std::string cur;
  for (unsigned char c : bytes) {
    if (textmode && c == 0x1A) break;
    if (textmode && c == '\r') continue;
    cur.push_back(char(c));
    if (c == '\n' || (dos && cur.size() == strsize - 1)) {
      cur.pop_back();
      if (!dos && c == '\n' && !cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    }
  }
  if (!dos && !cur.empty()) lines.push_back(cur);
  return lines;
}

// A line as a pattern: byte for byte, or through detstr, whose status
// tells whether the line translates.
patstatus pattern(const std::string& body, bool literal, std::string& pat) {
  if (literal) {
    pat = body;
    return {};
  }
  std::vector<unsigned char> out(body.size() + 1);
  size_t count = 0;
  patstatus s =
      detstr(reinterpret_cast<const unsigned char*>(body.data()), body.size(), out.data(), count);
  pat.assign(reinterpret_cast<char*>(out.data()), count);
  return s;
}

void expectsame(const patstatus& want, const patstatus& got) {
  if (got.fault != want.fault || got.text != want.text) abort();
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
  dosON = fdp.ConsumeBool();
  bool withnew = fdp.ConsumeBool();
  o.strsize = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(3, 24) : 1000;
  o.bufpats = fdp.ConsumeIntegralInRange<uint16_t>(1, 12);
  size_t bufsize = fdp.ConsumeIntegralInRange<size_t>(0, 9);
  std::string newbytes = fdp.ConsumeRandomLengthString(4096);
  std::string oldbytes = fdp.ConsumeRemainingBytesAsString();

  std::vector<std::string> olds = splitlines(oldbytes, textmode, dosON, o.strsize);
  std::vector<std::string> news =
      withnew ? splitlines(newbytes, textmode, dosON, o.strsize) : std::vector<std::string>();
  bool cycling = olds.size() > o.bufpats;
  // Buffered mode reads bufpats NewPatFile lines, cycling mode one per
  // OldPatFile line.
  news.resize(std::min(news.size(), cycling ? olds.size() : size_t(o.bufpats)));
  // What loading must give: old lines first, then in buffered mode the new
  // lines it reads, up to the first that does not translate.
  std::vector<std::string> oldpats, newpats(news.size());
  patstatus want;
  for (const std::string& l : olds) {
    want = pattern(l, o.literalsON, oldpats.emplace_back());
    if (want.fault != patok) break;
  }
  for (size_t i = 0; i < news.size() && !cycling && want.fault == patok; i++)
    want = pattern(news[i], o.literalsON, newpats[i]);

  stream* oldfs = openpat(0, oldbytes, textmode, bufsize);
  stream* newfs = withnew ? openpat(1, newbytes, textmode, bufsize) : nullptr;
  if (!oldfs || (withnew && !newfs)) abort();
  pattables t;
  patstatus s = loadpats(oldfs, newfs, o, t);
  closepat(oldfs, textmode);
  if (newfs) closepat(newfs, textmode);
  expectsame(want, s);
  if (s.fault != patok) return 0;

  if (t.cycling != cycling || !(t.oldpats == oldpats) || t.newpats.size() != news.size()) abort();
  pattables marked;
  marked.oldpats = oldpats;
  markfirstbytes(marked);
  if (memcmp(t.firstbyte, marked.firstbyte, sizeof t.firstbyte) != 0) abort();
  for (size_t i = 0; i < news.size(); i++) {
    // Buffered lines were translated at loading, cycling ones are now.
    patstatus line = cycling ? pattern(news[i], o.literalsON, newpats[i]) : patstatus{};
    std::optional<std::string_view> np;
    expectsame(line, newpat(t, i, np));
    if (line.fault == patok ? !np || *np != newpats[i] : bool(np)) abort();
  }
  std::optional<std::string_view> np;
  expectsame({}, newpat(t, news.size(), np));
  if (np) abort();
  return 0;
}
