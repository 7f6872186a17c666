// The help front end: shows one help section of the program's own
// executable and ends the process.
#pragma once

// What the front end needs to know of the program that shows its help.
struct helpprogram {
  const char* argv0;      // the path the program was started under
  const char* accessmsg;  // "Could not access MUTAR.EXE!\n" or the MutarM one
};

// Shows a help section and ends the process with exit code 2, or with the
// failure code of the help read; a text that cannot be written to standard
// output is an I/O error (exit code 3). option is null for a run without
// arguments (usage section, paged); otherwise it is the /h or /H argument,
// whose third character picks the section (/h pages, /H writes plainly).
[[noreturn]] void helpfront(const helpprogram& prog, const char* option);

// A program's help at the start of its run: takes argv[0] as the
// program's path and keeps the help reader's own messages off; without
// arguments it shows the usage section (paged) and ends the process.
void helpstart(helpprogram& prog, int argc, char** argv);

// Where the first pattern argument stands, an argument that is exactly
// "--help" asks for the usage section: it ends the process as /h does
// (paged on a terminal, written whole otherwise). Any other argument
// returns, to be taken as a pattern or file name.
void helpword(const helpprogram& prog, const char* arg);

// helpfront reading the help block from the executable at path instead of
// the program's own file.
[[noreturn]] void helpfrontat(const helpprogram& prog, const char* option, const char* path);
