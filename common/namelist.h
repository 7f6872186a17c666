// Reading the names of the files of a run from a list (/f): the names are
// separated by NUL bytes when the list holds one, as find -print0, git
// ls-files -z and rg -l --null write them, else by line ends.
#pragma once

#include <cstddef>
#include <string>

struct stream;

// How much of a list is looked at for its separator, at most: a
// NUL-separated list has a NUL right after its first name. The list is
// read until it holds a NUL or a line end (or this much, or its end), so
// that names written one at a time into a pipe are taken as they come; a
// regular file gives its first 64 KiB at once.
const size_t listlook = 64 * 1024;

struct namelist {
  stream* s = nullptr;
  std::string buf;  // read and not yet handed out, from pos on
  size_t pos = 0;
  bool nulON = false;  // names end at NUL bytes; otherwise at LF (or a NUL)
  bool endON = false;  // the stream has ended
  bool failedON = false;
};

enum liststep {
  listname,    // name holds the next name
  listend,     // no more names
  listfailed,  // the list could not be read through
};

// Starts reading names from s, which the caller opened and closes: NUL
// bytes separate them when what was read first holds one.
void listopen(namelist& l, stream* s);

// The next name of the list. Empty names (two separators in a row, an
// empty last line) are skipped. In a line list a CR directly before the
// LF is dropped, as in the pattern files; every other byte, another CR
// included, is part of a name (a NUL list passes each byte). A line list
// ends a name at a NUL as well, since no name holds one.
liststep listnext(namelist& l, std::string& name);
