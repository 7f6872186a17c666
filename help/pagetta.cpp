// The pager. Each step copies what it shows into scrbuff and writes it in
// one piece; a step that shows more than scrbuff holds (a large count, lines
// longer than a screen row) writes it in several pieces, the same bytes in
// the same order. The prompt, its erasure and the messages are written
// directly.
//
// The count is kept as typed, unsigned 32-bit with wrap. Lines to show or
// to pass over are counted in 64 bits, so that 23 times the largest count
// neither wraps nor turns negative: a count of 40000 before return shows
// 40000 lines, and a huge count before space shows the rest of the text.
#include "help/pagetta.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

const uint16_t SCRSIZE = 1920;  // 80 x 24

// Process-wide, owned by Pagetta while it runs.
char* scrbuff;
uint16_t spos;

const char FRAME[] =
    "++--++--++--++--++--++--++--++--++--++----++--++--++--++--++--++--++--++--++--++";
const char PROMPT[] = "::MORE::";
const char BACKSPACES[] = "\b\b\b\b\b\b\b\b";
const char BLANKS[] = "        ";

struct pagecommand {
  int key;
  uint16_t bit;  // the flag bit that switches it off
  const char* line;
};

// In the order of the command summary.
const pagecommand commands[] = {
    {'h', PAGE_NOH, "  h  display help\n"},
    {'b', PAGE_NOB, "  b  backup (one) page\n"},
    {'g', PAGE_NOG, "  g  goto line number specified (0 is default)\n"},
    {'q', PAGE_NOQ, "  q  quit - do not display remaining lines\n"},
    {'r', PAGE_NOR, "  r  redisplay text from beginning\n"},
    {'s', PAGE_NOS, "  s  skip (one) line\n"},
    {'v', PAGE_NOV, "  v  redisplay current page\n"},
    {'\r', PAGE_NORETURN, "  return  display (one) line\n"},
    {' ', PAGE_NOSPACE, "  space   display (one) page\n"},
};

// Writes what scrbuff holds and starts filling it again.
void scrflush() {
  scrbuff[spos] = '\0';
  sprint(stdoutput(), "%s", scrbuff);
  spos = 0;
}

// Keeps the last byte of scrbuff for the NUL.
void scrput(char c) {
  if (spos == SCRSIZE - 1) scrflush();
  scrbuff[spos++] = c;
}

void scrputs(const char* s) {
  while (*s != '\0') scrput(*s++);
}

void writewhole(const char* text) {
  swrite(stdoutput(), reinterpret_cast<const unsigned char*>(text), strlen(text));
  sflush(stdoutput());
}

// Line feed and form feed act as return; null when key names no command.
const pagecommand* findcommand(int key) {
  if (key == '\n' || key == '\f') key = '\r';
  for (const pagecommand& c : commands)
    if (c.key == key) return &c;
  return nullptr;
}

void eraseprompt(uint16_t flags) {
  if (flags & PAGE_LFERASE)
    sprint(stdoutput(), "\n");
  else
    sprint(stdoutput(), "%s%s%s", BACKSPACES, BLANKS, BACKSPACES);
}

const char* plural(uint32_t n) { return n == 1 ? "" : "s"; }

// Writes the command summary, listing the commands that flags leaves on.
void printhelp(uint16_t flags) {
  spos = 0;
  scrputs(FRAME);
  scrputs("Pagetta version 1.0, the pager of the help texts\n");
  scrputs("by the Mutar authors\n");
  scrputs("\nenter a count before action for repetition or argument\noptions:\n");
  for (const pagecommand& c : commands)
    if (!(flags & c.bit)) scrputs(c.line);
  scrputs(FRAME);
  scrflush();
}

// Writes the text from position up to and including its nlines-th line
// feed, or up to its NUL, and returns the position after what it wrote.
// Nothing is written for nlines of 0 or less.
const char* pageout(const char* position, int64_t nlines) {
  if (nlines <= 0) return position;
  spos = 0;
  while (nlines > 0 && *position != '\0') {
    if (*position == '\n') nlines--;
    scrput(*position++);
  }
  scrflush();
  return position;
}

// The position after the n-th line feed from pos, or the text's NUL.
const char* skiplines(const char* pos, int64_t n) {
  while (n > 0 && *pos != '\0')
    if (*pos++ == '\n') n--;
  return pos;
}

// Moves back by n line feeds to the start of a line. The character at pos
// counts, so when the first line not yet shown is empty its line feed is
// one of the n.
const char* backlines(const char* text, const char* pos, int64_t n) {
  while (n > 0 && pos != text) {
    if (*pos == '\n') n--;
    pos--;
  }
  while (*pos != '\n' && pos != text) pos--;
  if (pos != text) pos++;
  return pos;
}

// Carries out a command other than q, with n the count or 1 when none was
// typed; returns the new position.
const char* runcommand(int key, const char* text, const char* pos, uint32_t n, uint16_t flags) {
  switch (key) {
    case '\r':
      return pageout(pos, n);
    case ' ':
      return pageout(pos, int64_t(n) * PAGELINES);
    case 'b':
      pos = backlines(text, pos, (int64_t(n) + 1) * PAGELINES);
      sprint(stdoutput(), "::backing up %lu page%s::\n", static_cast<unsigned long>(n), plural(n));
      return pageout(pos, PAGELINES);
    case 'g':
      pos = skiplines(text, n);
      // Past the end of a text without a final line feed: its last line.
      // The text is not empty here, so pos[-1] exists.
      if (*pos == '\0' && pos[-1] != '\n')
        while (pos != text && pos[-1] != '\n') pos--;
      sprint(stdoutput(), "\n::line %lu::\n", static_cast<unsigned long>(n));
      return pageout(pos, PAGELINES);
    case 'h':
      printhelp(flags);
      return pos;
    case 'r':
      sprint(stdoutput(), "\n");
      return pageout(text, PAGELINES);
    case 's':
      pos = skiplines(pos, n);
      sprint(stdoutput(), "::skipping %lu line%s::\n", static_cast<unsigned long>(n), plural(n));
      return pageout(pos, 1);
    case 'v':
      pos = backlines(text, pos, PAGELINES);
      sprint(stdoutput(), "\n");
      return pageout(pos, PAGELINES);
  }
  return pos;
}

}  // namespace

int Pagetta(const char* text, uint16_t flags) {
  keysource* keys = openkeys();
  if (keys == nullptr) {
    writewhole(text);
    return 0;
  }
  int result = Pagetta(text, flags, *keys);
  closekeys(keys);
  return result;
}

int Pagetta(const char* text, uint16_t flags, keysource& keys) {
  scrbuff = static_cast<char*>(malloc(SCRSIZE));
  if (scrbuff == nullptr) {
    // Without a screen buffer the text can still be read, unpaged.
    writewhole(text);
    return 0;
  }
  stream* out = stdoutput();
  const char* pos = pageout(text, PAGELINES);
  bool promptON = false;
  uint32_t count = 0;
  int result = 0;
  // Each pass waits for one key; the loop ends as soon as a command leaves
  // the position at the end of the text, so no prompt follows the end.
  while (*pos != '\0') {
    if (!promptON) {
      sprint(out, "%s", PROMPT);
      promptON = true;
    }
    // Output that fails (a terminal hung up) shows nothing more: end as q
    // does instead of waiting for keys. The caller finds the stream's error.
    if (!sflush(out)) {
      result = 1;
      break;
    }
    int key = keys.readkey();
    if (key == KEYRESUMED) {
      // Back from a stop: the shell has written since, most likely over the
      // prompt. It is written again from the start of its line; the count
      // typed so far stands.
      sprint(out, "\r%s", PROMPT);
      continue;
    }
    if (key < 0) {
      // No more keys (the terminal hung up): end as q does, whatever the
      // flag word says, rather than wait forever.
      eraseprompt(flags);
      result = 1;
      break;
    }
    if (key >= '0' && key <= '9') {
      count = count * 10 + uint32_t(key - '0');
      continue;
    }
    const pagecommand* cmd = findcommand(key);
    if (cmd != nullptr && !(flags & cmd->bit)) {
      eraseprompt(flags);
      promptON = false;
      if (cmd->key == 'q') {
        result = 1;
        break;
      }
      pos = runcommand(cmd->key, text, pos, count == 0 ? 1 : count, flags);
    }
    count = 0;
  }
  sflush(out);
  free(scrbuff);
  scrbuff = nullptr;
  return result;
}
