// Messages on standard error and the one way a run ends on failure.
#pragma once

#include <cstddef>

// 1 lets messages through; /q sets it to 0.
extern unsigned char outputON;

// Prints one message line on standard error while outputON is 1, then ends
// the process with code. The process exit writes out every open output.
[[noreturn]] void fail(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// As fail, but printed whatever outputON says.
[[noreturn]] void failalways(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A read or write of the run's data failed: "I/O error. Aborting.", even
// under /q, and exit code 3.
[[noreturn]] void ioabort();

// Writes n raw bytes to standard error while outputON is 1.
void messagebytes(const unsigned char* p, size_t n);
