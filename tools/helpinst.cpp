// helpinst: appends a help block to an executable and patches the program's
// install record to point at it.
//
//   helpinst EXE ID=TEXTFILE...
//
// The sections are stored in the order given. The block goes at the end of
// EXE as it left the linker; when EXE already carries a block (installed
// flag 1), the file is first cut back to where that block starts, so that
// installing again replaces the block instead of stacking a second one.
// Every check runs before the file is touched: a refused install leaves EXE
// as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The installer's own copy of the marker; the programs spell it only in
// their install record.
const char marker[12] = {'H', 'X', 's', 'i', 'n', 0x02, 0x02, '\xFF', '\xFF', '\xF1', '\xF1', 0x00};
const char tag[12] = {'H', 'X', 'i', 'n', 'd', 'e', 'x', 0x01, 0x01, '\xF7', '\xF7', 0x00};
const size_t maxstored = 16000;  // a text with its NUL(s): the front end's buffer
const size_t maxline = 79;       // an 80-column screen

struct section {
  int16_t id;
  std::string text;  // without its NUL
};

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

void put(std::string& out, uint32_t v, int width) {
  for (int i = 0; i < width; i++) out += char(v >> (8 * i) & 0xFF);
}

uint32_t get(const std::string& in, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = v << 8 | uint8_t(in[at + size_t(i)]);
  return v;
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
  if (!readwhole(path, s.text)) refuse(path + ": cannot read");
  if (s.text.size() + stored > maxstored)
    refuse(path + ": text is " + std::to_string(s.text.size() + stored) +
           " bytes with its NUL, more than " + std::to_string(maxstored));
  if (s.text.empty() || s.text.back() != '\n')
    refuse(path + ": text does not end with a line feed");
  size_t line = 1, linestart = 0;
  for (size_t i = 0; i < s.text.size(); i++) {
    char c = s.text[i];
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

// The block: tag, count, table, then the texts back to back, each with its
// NUL and the last with a second one that its length counts.
std::string makeblock(const std::vector<section>& sections) {
  std::string block(tag, sizeof tag);
  put(block, uint32_t(sections.size()), 2);
  uint32_t offset = 0;
  for (size_t i = 0; i < sections.size(); i++) {
    uint32_t length = uint32_t(sections[i].text.size()) + (i + 1 == sections.size() ? 2 : 1);
    put(block, offset, 4);
    put(block, length, 4);
    put(block, uint16_t(sections[i].id), 2);
    offset += length;
  }
  for (const section& s : sections) block += s.text + '\0';
  block += '\0';
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: helpinst EXE ID=TEXTFILE...\n");
    return 2;
  }
  std::string exe = argv[1];
  if (argc - 2 > INT16_MAX) refuse("more than 32767 sections");
  std::vector<section> sections;
  std::set<int16_t> ids;
  for (int i = 2; i < argc; i++) {
    sections.push_back(loadsection(argv[i], i + 1 == argc ? 2 : 1));
    if (!ids.insert(sections.back().id).second)
      refuse(std::string(argv[i]) + ": section id " + std::to_string(sections.back().id) +
             " given twice");
  }

  std::string file;
  if (!readwhole(exe, file)) refuse(exe + ": cannot read");
  std::string mark(marker, sizeof marker);
  size_t record = file.find(mark);
  if (record == std::string::npos || record + 18 > file.size())
    refuse(exe + ": no install record (marker not found); is the help reader linked in?");
  size_t image = file.size();
  if (get(file, record + 16, 2) == 1) {
    uint32_t old = get(file, record + 12, 4);
    if (old < record + 18 || old > file.size() ||
        file.compare(old, sizeof tag, tag, sizeof tag) != 0)
      refuse(exe + ": marked as installed, but no help block starts at offset " +
             std::to_string(old));
    image = old;
  }
  size_t second = file.find(mark, record + 1);
  if (second != std::string::npos && second + sizeof marker <= image)
    refuse(exe + ": the install record marker occurs more than once (offsets " +
           std::to_string(record) + " and " + std::to_string(second) + ")");
  if (image > UINT32_MAX) refuse(exe + ": file too large for a 32-bit block offset");

  file.resize(image);
  file += makeblock(sections);
  for (int i = 0; i < 4; i++) file[record + 12 + size_t(i)] = char(image >> (8 * i) & 0xFF);
  file[record + 16] = 1;
  file[record + 17] = 0;

  std::ofstream out(exe, std::ios::binary | std::ios::trunc);
  out.write(file.data(), std::streamsize(file.size()));
  out.close();
  if (!out) refuse(exe + ": write failed");
  return 0;
}
