#include "common/msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/exitcodes.h"
#include "platform/platform.h"

unsigned char outputON = 1;

namespace {

[[noreturn]] void vfail(int code, bool print, const char* fmt, va_list ap) {
  if (print) {
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n > 0) {
      std::vector<char> text(size_t(n) + 1);
      vsnprintf(text.data(), text.size(), fmt, ap);
      swrite(stderror(), reinterpret_cast<unsigned char*>(text.data()), size_t(n));
    }
  }
  exit(code);
}

}  // namespace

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
