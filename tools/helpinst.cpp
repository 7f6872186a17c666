// helpinst: makes the help block of a program and installs it.
//
//   helpinst -o BLOCK ID=TEXTFILE...
//   helpinst EXE --block BLOCK
//   helpinst EXE ID=TEXTFILE...
//
// The first form checks the texts and writes the block of those sections,
// in the order given, to the file BLOCK. The build makes it before linking,
// and the program carries it inside, as its inner copy (help/hxreader.h).
// The second appends the block in BLOCK to the executable EXE and patches
// the program's install record to point at it; EXE must carry the same
// block inside, so that the inner copy and the appended block never
// differ. The third makes the block of the texts and appends it, inner
// copy or not.
//
// The block goes at the end of EXE as it left the linker; when EXE already
// carries a block (installed flag 1), the file is first cut back to where
// that block starts, so that installing again replaces the block instead of
// stacking a second one. Every check runs before a file is touched: a
// refused install leaves EXE as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "help/hxformat.h"

namespace {

const unsigned char markerbytes[] = {HXMARKERBYTES};
const std::string marker(reinterpret_cast<const char*>(markerbytes), hxmarkersize);
const std::string tag(reinterpret_cast<const char*>(hxtag), sizeof hxtag);
const size_t maxstored = 16000;  // a text with its NUL(s): the front end's buffer
const size_t maxline = 79;       // an 80-column screen

// A section id and its text, without NUL.
using section = std::pair<int16_t, std::string>;

[[noreturn]] void refuse(const std::string& why) {
  fprintf(stderr, "helpinst: %s\n", why.c_str());
  exit(1);
}

bool readwhole(const std::string& path, std::string& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  bytes = s.str();
  return !f.bad();
}

uint32_t get(const std::string& in, size_t at, int width) {
  return hxgetle(reinterpret_cast<const unsigned char*>(in.data()) + at, width);
}

// Parses ID=FILE and checks the text against what the reader and the pager
// rely on. stored is the size the text takes in the block, NULs included.
section loadsection(const std::string& arg, size_t stored) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) refuse(arg + ": expected ID=FILE");
  std::string num = arg.substr(0, eq), path = arg.substr(eq + 1);
  char* end = nullptr;
  long id = strtol(num.c_str(), &end, 10);
  if (*end != '\0' || id < INT16_MIN || id > INT16_MAX)
    refuse(arg + ": section id is not a 16-bit number");
  section s{int16_t(id), ""};
  std::string& text = s.second;
  if (!readwhole(path, text)) refuse(path + ": cannot read");
  if (text.size() + stored > maxstored)
    refuse(path + ": text is " + std::to_string(text.size() + stored) +
           " bytes with its NUL, more than " + std::to_string(maxstored));
  if (text.empty() || text.back() != '\n')
    refuse(path + ": text does not end with a line feed");
  size_t line = 1, linestart = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    std::string where = path + ":" + std::to_string(line) + ": ";
    if (c == '\r') refuse(where + "carriage return; lines end with a line feed alone");
    if (c == '\0') refuse(where + "NUL byte inside the text");
    if (c != '\n') continue;
    if (i - linestart > maxline)
      refuse(where + "line of " + std::to_string(i - linestart) + " characters, more than " +
             std::to_string(maxline));
    line++;
    linestart = i + 1;
  }
  return s;
}

// The block of the sections given as ID=TEXTFILE arguments.
std::string makeblock(int count, char** args) {
  if (count > INT16_MAX) refuse("more than 32767 sections");
  std::vector<section> sections;
  std::set<int16_t> ids;
  for (int i = 0; i < count; i++) {
    sections.push_back(loadsection(args[i], i + 1 == count ? 2 : 1));
    if (!ids.insert(sections.back().first).second)
      refuse(std::string(args[i]) + ": section id " + std::to_string(sections.back().first) +
             " given twice");
  }
  return hxinstalledblock(std::move(sections));
}

void writewhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (!out) refuse(path + ": write failed");
}

// Appends block to exe; with inner, only when the program already carries
// the same bytes inside.
void install(const std::string& exe, const std::string& block, bool inner) {
  std::string file;
  if (!readwhole(exe, file)) refuse(exe + ": cannot read");
  size_t record = file.find(marker);
  if (record == std::string::npos || record + hxrecordsize > file.size())
    refuse(exe + ": no install record (marker not found); is the help reader linked in?");
  size_t image = file.size();
  if (get(file, record + hxflagfield, 2) == 1) {
    uint32_t old = get(file, record + hxoffsetfield, 4);
    if (old < record + hxrecordsize || old > file.size() || file.compare(old, tag.size(), tag) != 0)
      refuse(exe + ": marked as installed, but no help block starts at offset " +
             std::to_string(old));
    image = old;
  }
  size_t second = file.find(marker, record + 1);
  if (second != std::string::npos && second + marker.size() <= image)
    refuse(exe + ": the install record marker occurs more than once (offsets " +
           std::to_string(record) + " and " + std::to_string(second) + ")");
  if (image > UINT32_MAX) refuse(exe + ": file too large for a 32-bit block offset");
  if (inner) {
    size_t at = file.find(block);
    if (at == std::string::npos || at + block.size() > image)
      refuse(exe + ": does not carry this block inside (its inner copy differs or is missing)");
  }

  std::string fields;
  hxputle(fields, uint32_t(image), 4);
  hxputle(fields, 1, 2);
  file.replace(record + hxoffsetfield, fields.size(), fields);
  file.resize(image);
  file += block;
  writewhole(exe, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: helpinst -o BLOCK ID=TEXTFILE...\n"
            "       helpinst EXE --block BLOCK\n"
            "       helpinst EXE ID=TEXTFILE...\n");
    return 2;
  }
  std::string first = argv[1];
  if (first == "-o") {
    if (argc < 4) refuse("-o BLOCK needs at least one ID=TEXTFILE");
    writewhole(argv[2], makeblock(argc - 3, argv + 3));
  } else if (std::string(argv[2]) == "--block") {
    if (argc != 4) refuse("--block takes one block file");
    std::string block;
    if (!readwhole(argv[3], block)) refuse(std::string(argv[3]) + ": cannot read");
    if (block.size() < hxheadsize || block.compare(0, tag.size(), tag) != 0)
      refuse(std::string(argv[3]) + ": not a help block (no tag at its start)");
    install(first, block, true);
  } else {
    install(first, makeblock(argc - 2, argv + 2), false);
  }
  return 0;
}
