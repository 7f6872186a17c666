// detstr on arbitrary pattern texts. It must stay inside the text and the
// output. A text without a backslash comes out unchanged. An illegal escape
// names the whole text, and nothing appended makes it legal again, because
// an escape's length is decided by the bytes that begin it: so a prefix of
// a legal text is legal.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/notation.h"

namespace {

// detstr into out, which holds at least len bytes.
patstatus translate(const unsigned char* text, size_t len, std::vector<unsigned char>& out,
                    size_t& count) {
  patstatus s = detstr(text, len, out.data(), count);
  if (!memchr(text, '\\', len) &&
      (s.fault != patok || count != len || (len > 0 && memcmp(out.data(), text, len) != 0)))
    abort();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // Exactly size bytes, so that a write past the end is caught.
  std::vector<unsigned char> out(size);
  size_t count = 0;
  patstatus whole = translate(data, size, out, count);
  if (whole.fault == patok) {
    if (!whole.text.empty() || count > size) abort();
  } else if (whole.fault != patbadescape ||
             whole.text != std::string(reinterpret_cast<const char*>(data), size)) {
    abort();
  }
  // A prefix cut where the last byte says.
  size_t cut = size > 1 ? data[size - 1] % size : 0;
  patstatus prefix = translate(data, cut, out, count);
  if (prefix.fault == patbadescape && whole.fault == patok) abort();
  return 0;
}
