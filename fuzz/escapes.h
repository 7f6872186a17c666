// What the fuzz targets share: a check that a pattern text holds only legal
// escapes, so that targets hand detstr only texts that do not end the
// process (an illegal escape exits with code 10, and libFuzzer reports any
// exit as a finding), and a file that holds the current input under a name.
#pragma once

#include <cstddef>
#include <string>

// True when detstr translates [text, text + len) without ending the run.
// Follows the escape grammar: a backslash, then one of the one-character
// escapes, or up to 2 hexadecimal digits after x, X, h or H, 3 decimal after
// d or D, 3 octal after o or none; fewer digits only at the end of the text.
bool legalescapes(const unsigned char* text, size_t len);

// Replaces the contents of file slot (0 or 1), private to this process,
// with bytes and returns its name (under /proc/self/fd, so nothing is left
// behind).
const char* scratchfile(int slot, const std::string& bytes);
