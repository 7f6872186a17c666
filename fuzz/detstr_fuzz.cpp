// detstr on arbitrary pattern texts that hold only legal escapes: it must
// stay inside the text and the output, and a text without a backslash must
// come out unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/notation.h"
#include "fuzz/escapes.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (!legalescapes(data, size)) return 0;
  // Exactly len bytes, so that a write past the end is caught.
  std::vector<unsigned char> out(size);
  size_t n = detstr(data, size, out.data());
  if (n > size) abort();
  if (size > 0 && !memchr(data, '\\', size) && (n != size || memcmp(out.data(), data, size) != 0))
    abort();
  return 0;
}
