// The settings of one run and the option syntax that both programs share.
#pragma once

#include <cstdint>
#include <functional>

struct runopts {
  const char* infile = nullptr;   // /i; null: standard input
  const char* outfile = nullptr;  // /o; null: standard output
  const char* oldfile = nullptr;  // /O
  const char* newfile = nullptr;  // /R
  bool patfileON = false;         // /O or /R: patterns come from files
  bool appendON = false;          // /a
  bool truncateON = false;        // /t
  bool reportON = false;          // /m
  bool bufferON = true;           // /u turns it off
  bool startON = false;           // /s or /S
  bool endON = false;             // /e or /E
  bool linesON = false;           // /S or /E: positions count lines
  bool limitON = false;           // /n
  bool progressON = false;        // /p
  uint32_t strsize = 2000;        // /l
  uint64_t maxreps = 0;           // /n
  int16_t pctstep = 5;            // /p
  uint64_t startpos = 0;          // /s or /S
  uint64_t endpos = 0;            // /e or /E

  // Runs over files named after the patterns.
  bool inplaceON = false;             // /w: each file rewritten in place
  const char* backupsuffix = nullptr; // /w's value when not empty: NAME+suffix keeps the old file
  bool walkON = false;                // /r: named folders walked
  const char* listfile = nullptr;     // /f: names read from this file; "" for standard input
  bool dryON = false;                 // /d: nothing written; a line per file that would change

  // Multi-pattern program only.
  uint16_t bufpats = 10;     // /b and /B: pattern lines held in memory
  uint64_t maxcycles = 0;    // /N
  bool literalsON = false;   // /L
  bool maxrepsON = false;    // /N given: the cycle limit is in force
};

// What a program adds to the shared option loop.
struct optionhooks {
  // Applies an option letter of the program's own; false when it has none
  // by that letter.
  bool (*ownoption)(const char* arg, runopts& o);
  // Shows the help that /h or /H asks for and ends the process.
  std::function<void(const char* arg)> helpoption;
};

// Runs the option loop from argv[1] while arguments begin with "/", and
// returns the index of the first one that does not (argc when none does).
// A failing option ends the process with its message and exit code.
int optionloop(int argc, char** argv, runopts& o, const optionhooks& hooks);

// True when the option loop will meet /q: an argument that /q begins,
// among the options before the first positional argument and before any
// /h or /H, whose remainder holds no "/". Reads the arguments only.
bool quietasked(int argc, char** argv);

// The number after an option letter; a bad number ends the run with
// "Illegal argument" and exit code 6, and so does an empty one unless
// dosON (which reads it as 0).
uint32_t optnum(const char* arg);

// The number after an option letter in 64 bits (ranges and caps), read by
// getwidenum; a bad, too large or empty number fails as optnum's does.
uint64_t optwidenum(const char* arg);

// Refuses an option that takes no value when its remainder holds a "/"
// (most likely a misplaced absolute path); any other remainder is ignored.
void novalue(const char* arg);

// Name of a stream for the run report: "con" when it was not given.
const char* streamname(const char* name);
