// Exit codes of both programs.
#pragma once

enum exitcode : int {
  EXIT_REPLACED = 0,     // at least one match was replaced or removed
  EXIT_NOMATCH = 1,      // the run ended without any replacement
  EXIT_HELPSHOWN = 2,    // a help section was shown
  EXIT_FILESETUP = 3,    // a stream could not be opened or set up, or an I/O error
  EXIT_MEMORY = 4,       // memory, or the old-pattern source, failed
  EXIT_UNKNOWNOPT = 5,   // an unrecognised option
  EXIT_BADVALUE = 6,     // a bad option value, a repeated range option, no old pattern
  EXIT_HELPDAMAGED = 7,  // the help block is damaged, missing or lacks the section
  EXIT_NOSELF = 8,       // the program's own file cannot be opened for its help
  EXIT_BADESCAPE = 10,   // a pattern holds an illegal escape
};
