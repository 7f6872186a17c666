// What a call into the library reports: nothing went wrong, or what did.
// The library never prints and never ends the process; a program decides
// what a fault means for its run.
#pragma once

#include <string>

enum runfault : int {
  runok = 0,
  runreadfailed = 1,   // a read of the input failed
  runwritefailed = 2,  // a write of the output failed
  runbadescape = 3,    // an illegal escape; text holds the pattern as typed
  runnomemory = 4,     // memory for the run or the list could not be had
  runoldunread = 5,    // the old patterns' file could not be read through
  runnewunread = 6,    // the new patterns' file could not be read through
  runnopattern = 7,    // a list without one old pattern that is not empty
};

struct [[nodiscard]] runstatus {
  runfault fault = runok;
  std::string text{};  // runbadescape only
};

// A short description of the fault, in English, for a program's message.
const char* faulttext(runfault f);
