// Messages on standard error and the one way a run ends on failure.
#pragma once

#include <cstddef>

// 1 lets messages through; /q sets it to 0.
extern unsigned char outputON;

// Runs the program's sequence, run(argc, argv), and returns its exit code.
// An allocation that fails anywhere in it ends the run as fail does, with
// "Error allocating required buffers." and exit code 4; one inside the
// engines first writes out the output they produced. main calls it.
int memoryguard(int (*run)(int argc, char** argv), int argc, char** argv);

// Prints one message line on standard error while outputON is 1, then ends
// the process with code. The process exit writes out every open output.
// The first failure on any thread ends the process; one on another thread
// meanwhile waits for that end, so a run tells exactly one line.
[[noreturn]] void fail(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// As fail, but printed whatever outputON says.
[[noreturn]] void failalways(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A read or write of the run's data failed: "I/O error. Aborting.", even
// under /q, and exit code 3.
[[noreturn]] void ioabort();

// Writes n raw bytes to standard error while outputON is 1.
void messagebytes(const unsigned char* p, size_t n);
