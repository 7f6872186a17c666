// A file that holds a fuzz target's current input under a name, for the
// targets that read their input through files opened by name.
#pragma once

#include <string>

// Replaces the contents of file slot (0 or 1), private to this process,
// with bytes and returns its name (under /proc/self/fd, so nothing is left
// behind). Opening the name takes the descriptor itself, at position 0.
const char* scratchfile(int slot, const std::string& bytes);
