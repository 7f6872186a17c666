// Messages on standard error and the one way a run ends on failure.
#pragma once

#include <cstddef>

// 1 lets messages through; /q sets it to 0.
extern unsigned char outputON;

// Set while an engine runs: hands the output the engine has produced but
// not yet written to its stream. A failure calls it once, before its
// message, so that a run that fails keeps every byte it produced; a write
// that fails there is not reported again.
extern void (*writestaged)();

// From here on an allocation that fails anywhere ends the run as fail does,
// with "Error allocating required buffers." and exit code 4, never by an
// exception. Call at the start of main.
void watchmemory();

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
