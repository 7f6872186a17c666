// getnum and calcposnum on arbitrary text: no read past the text (the
// copies are exactly sized), and a clean number matches an independent
// reading modulo 2^32.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/errflag.h"

namespace {

// The value of a digit in base, or -1: letters count from 10 above base 10,
// and so do the characters ":" to "?", whatever their case.
int digitvalue(unsigned char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '?') v = c - '0';
  if (base > 10 && c >= 'a' && c <= 'z') v = 10 + (c - 'a');
  if (base > 10 && c >= 'A' && c <= 'Z') v = 10 + (c - 'A');
  return v >= 0 && v < int(base) ? v : -1;
}

// Returns false when some digit is illegal.
bool model(const unsigned char* p, size_t n, unsigned base, uint32_t& value) {
  value = 0;
  for (size_t i = 0; i < n; i++) {
    int d = digitvalue(p[i], base);
    if (d < 0) return false;
    value = value * base + uint32_t(d);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  // First byte: the limit of calcposnum and its base.
  const unsigned bases[] = {8, 10, 16};
  unsigned base = bases[data[0] % 3];
  uint32_t limit = data[0] >> 2;
  const unsigned char* text = data + 1;
  size_t len = size - 1;

  std::unique_ptr<unsigned char[]> copy(new unsigned char[len > 0 ? len : 1]);
  memcpy(copy.get(), text, len);
  uint32_t got = calcposnum(copy.get(), copy.get() + len, limit, uint16_t(base));
  uint32_t want;
  bool ok = model(text, std::min<size_t>(limit, len), base, want);
  if ((errflag & 1) != !ok || (ok && got != want) || (!ok && got != 0)) abort();

  // getnum reads up to the NUL.
  size_t textlen = strnlen(reinterpret_cast<const char*>(text), len);
  std::unique_ptr<char[]> z(new char[textlen + 1]);
  memcpy(z.get(), text, textlen);
  z[textlen] = '\0';
  got = getnum(z.get());
  const unsigned char* digits = text;
  base = 10;
  if (textlen > 0 && strchr("dxho", text[0])) {
    base = text[0] == 'd' ? 10 : text[0] == 'o' ? 8 : 16;
    digits++;
  }
  ok = model(digits, textlen - size_t(digits - text), base, want);
  if ((errflag & 1) != !ok || (ok && got != want)) abort();
  return 0;
}
