/*
 * Builds the tables for a list of patterns, runs a search over a whole text, and prints cases and
 * matches as text. The printed forms are plain strings, so a result can be compared directly and a
 * failing case read from one line.
 */
#include "reference/listcase.h"

#include <cstdint>
#include <cstring>

void markfirstbytes(pattables& t) {
  memset(t.firstbyte, 1, sizeof t.firstbyte);
  // An empty pattern has no first byte and so clears no entry.
  for (size_t i = 0; i < t.oldpats.size(); i++)
    if (!t.oldpats[i].empty()) t.firstbyte[static_cast<unsigned char>(t.oldpats[i][0])] = 0;
}

pattables listtables(const std::vector<std::string>& olds, const std::vector<std::string>& news) {
  pattables t;
  t.oldpats = olds;
  t.newpats = news;
  t.newready.assign(news.size(), true);
  // Comes after oldpats is set, since the marks are worked out from it.
  markfirstbytes(t);
  return t;
}

std::string showbytes(std::string_view bytes) {
  std::string r = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += char(c);
    } else if (c == '\n') {
      r += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      r += char(c);
    } else {
      // Three octal digits, so that a digit after it reads as itself.
      r += '\\';
      // Byte 0x1A is 26, so the digits are 0, 3 and 2: \032.
      r += char('0' + (c >> 6));
      r += char('0' + ((c >> 3) & 7));
      r += char('0' + (c & 7));
    }
  }
  return r + "\"";
}

std::string showcase(std::string_view path, const patlist& olds, std::string_view input,
                     const runopts& o) {
  std::string r(path);
  r += ": olds";
  for (size_t i = 0; i < olds.size(); i++) {
    r += ' ';
    r += showbytes(olds[i]);
  }
  r += ", input ";
  r += showbytes(input);
  auto option = [&](bool on, const char* letter, uint64_t value) {
    if (!on) return;
    r += letter;
    r += std::to_string(value);
  };
  // The letter's case tells the unit: a start of 5 prints as /S5 when counted in lines, else as
  // /s5.
  option(o.startON, o.linesON ? " /S" : " /s", o.startpos);
  option(o.endON, o.linesON ? " /E" : " /e", o.endpos);
  option(o.limitON, " /n", o.maxreps);
  option(o.maxrepsON, " /N", o.maxcycles);
  if (o.reportON) r += " /m";
  return r;
}

std::string searchall(const multisearch& ms, const std::string& text) {
  searchcursor c;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::string r;
  for (uint64_t from = 0;;) {
    foundmatch m = nextmatch(ms, c, p, 0, text.size(), from);
    if (m.pos == never) return r;
    r += std::to_string(m.pos) + ":" + std::to_string(m.idx) + " ";
    // Resuming behind the match keeps matches from overlapping: one at 3 of length 2 continues at
    // 5.
    from = m.pos + m.len;
  }
}
