#include "common/msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/exitcodes.h"
#include "platform/platform.h"

unsigned char outputON = 1;

namespace {

[[noreturn]] void vfail(int code, bool print, const char* fmt, va_list ap) {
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
// made, and the message can be printed.
void* reserve = nullptr;

void outofmemory() {
  if (reserve) {
    free(reserve);
    reserve = nullptr;
    throw std::bad_alloc();
  }
  // Without a reserve, or should the way out allocate and fail again, the
  // run ends here; nothing on the way out of fail allocates, and should
  // something do so all the same, that ends the process without another
  // word.
  static bool failing = false;
  if (failing) _Exit(EXIT_MEMORY);
  failing = true;
  fail(EXIT_MEMORY, "Error allocating required buffers.\n");
}

}  // namespace

int memoryguard(int (*run)(int argc, char** argv), int argc, char** argv) {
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
