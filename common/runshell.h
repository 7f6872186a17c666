// The steps both programs take around their engine, in the order of main:
// startprogram first, which ends with the options; after the streams and
// the patterns, startprogress before the run (or before a pattern load
// that the line should cover); after the run, endrun; the program's own
// closing work; closerun last.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/filerun.h"
#include "mutar/patterns.h"
#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"

struct helpprogram;
struct stream;

// Sets up the platform's streams, the rules (MUTAR_COMPAT) and the standard
// streams' mode (MUTAR_STDIO), then shows banner on standard error: on
// every run under the DOS rules, otherwise only when standard error is a
// terminal and the command line holds no /q.
void startrun(const char* banner, int argc, char** argv);

// A program's start, up to its first argument that is no option: startrun,
// the help at the start (helpstart), then the option loop with the
// program's own options and the help's /h and /H over o. Returns that
// argument's index (argc when there is none).
int startprogram(helpprogram& help, const char* banner, int argc, char** argv, runopts& o,
                 bool (*ownoption)(const char* arg, runopts& o));

// Starts the progress line on in when /p asks for it and the input is a
// named file (/p is dropped otherwise); returns the line for the engine, or
// null without one.
progline* startprogress(progline& pl, runopts& o, stream* in);

// Ends the progress line, when there is one, then writes out and closes
// the output and closes the input.
void endrun(progline* pl, const runstats& st, stream* in, stream* out);

// Tells of an input that ended at a 0x1A, prints the report under /m
// (patternlines: the program's own lines between the stream names and the
// counters) and returns the exit code: a match replaced, or none.
int closerun(const runopts& o, const runstats& st, const std::string& patternlines);

// Whether the run goes over files: file arguments from argv[firstfile] on,
// or a /f list. Without any, /w and /d fail with "No file named: /w and /d
// need file names."; with them, /i fails with "Input file (/i) and file
// names cannot be used together." and /o beside /w or /d with "Output file
// (/o) cannot be used with /w or /d."; all with exit code 6.
bool fileswanted(const runopts& o, int argc, int firstfile);

// The run of list over the files of the command line (common/filerun):
// the output opened as without files, the report under /m with the
// program's patternlines (given the totals), and the exit code: that of
// the first file that failed, else whether anything was replaced. A fault
// that ends the run ends it as checkrun does. countcycles as in
// engineoptsfrom.
int runonfiles(const runopts& o, int argc, char** argv, int firstfile, const patternlist& list,
               bool countcycles, const std::function<std::string(const runstats&)>& patternlines);
