// The pager: shows a NUL-terminated text on the console 23 lines at a time,
// with one-key commands that may be preceded by a count.
#pragma once

#include <cstdint>

struct keysource;

// Bits of the flag word: a set bit switches a command off; PAGE_LFERASE
// erases the prompt with a line feed instead of backspaces and blanks.
enum pageflag : uint16_t {
  PAGE_NOH = 0x0001,
  PAGE_NOB = 0x0002,
  PAGE_NOG = 0x0004,
  PAGE_NOQ = 0x0008,
  PAGE_NOR = 0x0010,
  PAGE_NOS = 0x0020,
  PAGE_NOV = 0x0040,
  PAGE_NOSPACE = 0x0080,
  PAGE_NORETURN = 0x0100,
  PAGE_LFERASE = 0x8000,
};

// Lines on a page.
const int PAGELINES = 23;

// Pages text with keys from the terminal. Returns 1 when the user quit with
// q, 0 when the text was shown to its end. When the terminal cannot be
// opened for keys the text is written whole and 0 returned.
int Pagetta(const char* text, uint16_t flags);

// Pages text with keys from keys. Returns 1 after q, when keys runs out or
// when standard output fails; 0 when the text was shown to its end. A
// KEYRESUMED from keys writes the prompt again.
int Pagetta(const char* text, uint16_t flags, keysource& keys);
