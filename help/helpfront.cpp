#include "help/helpfront.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/exitcodes.h"
#include "common/msg.h"
#include "help/hxreader.h"
#include "help/pagetta.h"
#include "platform/platform.h"

namespace {

// The reader allocates the text; no section is larger, NUL included.
const uint32_t HELPSIZE = 16000;
// Every pager command but s.
const uint16_t PAGEFLAGS = PAGE_NOS;

// Indexed by the reader's status: the ErrorMsg entry to print (-1: none)
// and the exit code. Status 0 (no read yet) cannot follow a read.
const int16_t ErrorNum[8] = {-1, 1, 0, 2, 1, 1, 0, -1};
const int16_t ErrorStatus[8] = {-1,          EXIT_HELPDAMAGED, EXIT_MEMORY,
                                EXIT_NOSELF, EXIT_HELPDAMAGED, EXIT_HELPDAMAGED,
                                EXIT_MEMORY, EXIT_HELPSHOWN};

// The letters that pick sections 1 to 6, in either case.
struct sectionletter {
  char letter;
  int16_t id;
};
const sectionletter Letters[] = {{'c', 1}, {'e', 2}, {'u', 3}, {'p', 4}, {'h', 5}, {'i', 6}};

// The section that the third character of a help option asks for: none
// gives the usage, any letter outside the table the list of sections.
int16_t sectionid(char letter) {
  if (letter == '\0') return 0;
  for (const sectionletter& l : Letters)
    if (letter == l.letter || letter == l.letter - 'a' + 'A') return l.id;
  return 99;
}

void writeplain(const char* text) {
  swrite(stdoutput(), reinterpret_cast<const unsigned char*>(text), strlen(text));
}

// Pages only on a terminal; anywhere else the text goes out whole and
// unprompted, so a pipe or a file never waits for a key.
void page(const char* text) {
  if (pagingwanted())
    Pagetta(text, PAGEFLAGS);
  else
    writeplain(text);
}

}  // namespace

void helpfrontat(const helpprogram& prog, const char* option, const char* path) {
  const char* const ErrorMsg[3] = {
      "Memory allocation problem.\n",
      "File is corrupted!\n",
      prog.accessmsg,
  };
  int16_t id = option ? sectionid(option[2]) : 0;
  // After a failure the text is the reader's empty text: nothing is shown.
  const char* text = HXread(id, path, nullptr, HELPSIZE);
  int status = HXstatus();
  if (option && option[1] == 'H')
    writeplain(text);
  else
    page(text);
  // A help text that did not reach standard output is a failed write like
  // any other. After a failed read nothing was written, so the read's own
  // message stands.
  if (!sflush(stdoutput())) ioabort();
  if (status == hxread) free(const_cast<char*>(text));

  int16_t msg = ErrorNum[status];
  if (msg >= 0) {
    // A /q to the left of a help option (or of "--help", which passes as /h)
    // does not silence its failure; a run without arguments has read no /q,
    // so the test there always passes.
    if (option)
      failalways(ErrorStatus[status], "%s", ErrorMsg[msg]);
    else
      fail(ErrorStatus[status], "%s", ErrorMsg[msg]);
  }
  exit(ErrorStatus[status]);
}

void helpfront(const helpprogram& prog, const char* option) {
  helpfrontat(prog, option, selfpath(prog.argv0).c_str());
}

void helpstart(helpprogram& prog, int argc, char** argv) {
  HXsetNoPrintErrors();
  prog.argv0 = argv[0];
  if (argc < 2) helpfront(prog, nullptr);
}

void helpword(const helpprogram& prog, const char* arg) {
  if (strcmp(arg, "--help") == 0) helpfront(prog, "/h");
}
