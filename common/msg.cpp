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

// Memory held back from the start: released when an allocation fails, so
// that the failure can be thrown, the engines can write out what they
// made, and the message can be printed. Taken by one thread only.
std::atomic<void*> reserve = nullptr;
// The thread that runs the program's sequence.
std::thread::id mainthread;

void outofmemory() {
  // The programs' other threads are a split run's workers, which take a
  // thrown failure as their chunk's status, handed to this thread in its
  // turn: a worker never ends the process while this one writes.
  if (std::this_thread::get_id() != mainthread) throw std::bad_alloc();
  if (void* r = reserve.exchange(nullptr)) {
    free(r);
    throw std::bad_alloc();
  }
  // Without a reserve the run ends here, with the one line of whichever
  // failure comes first on any thread.
  fail(EXIT_MEMORY, "Error allocating required buffers.\n");
}

}  // namespace

int memoryguard(int (*run)(int argc, char** argv), int argc, char** argv) {
  mainthread = std::this_thread::get_id();
  reserve = malloc(256 << 10);
  std::set_new_handler(outofmemory);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    fail(EXIT_MEMORY, "Error allocating required buffers.\n");
  }
}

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
