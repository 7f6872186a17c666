#include "common/msg.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "common/exitcodes.h"
#include "platform/platform.h"

unsigned char outputON = 1;
void (*writestaged)() = nullptr;

namespace {

// The code of the failure that ends the process, -1 until one begins: the
// first failure on any thread ends it, with its one line.
std::atomic<int> endingcode{-1};
thread_local bool endinghere = false;

[[noreturn]] void vfail(int code, bool print, const char* fmt, va_list ap) {
  int first = -1;
  if (!endingcode.compare_exchange_strong(first, code)) {
    // Nothing on the way out allocates or fails; should something do so all
    // the same, the second failure ends the process without another word.
    if (endinghere) _Exit(first);
    // Another thread's failure is ending the process, its line perhaps not
    // yet written: this thread waits for that end.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  endinghere = true;
  if (void (*stage)() = writestaged) {
    writestaged = nullptr;
    stage();
  }
  if (print) {
    // Formatted on the stack: the memory failure comes this way too.
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n > 0 && size_t(n) < sizeof small) {
      swrite(stderror(), reinterpret_cast<unsigned char*>(small), size_t(n));
    } else if (n > 0) {
      std::vector<char> text(size_t(n) + 1);
      vsnprintf(text.data(), text.size(), fmt, ap);
      swrite(stderror(), reinterpret_cast<unsigned char*>(text.data()), size_t(n));
    }
  }
  exit(code);
}

// The new-handler: an allocation that cannot be satisfied ends the run.
[[noreturn]] void outofmemory() { fail(EXIT_MEMORY, "Error allocating required buffers.\n"); }

}  // namespace

void watchmemory() { std::set_new_handler(outofmemory); }

void fail(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfail(code, outputON == 1, fmt, ap);
}

void failalways(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfail(code, true, fmt, ap);
}

void ioabort() { failalways(EXIT_FILESETUP, "I/O error. Aborting.\n"); }

void messagebytes(const unsigned char* p, size_t n) {
  if (outputON == 1) swrite(stderror(), p, n);
}
