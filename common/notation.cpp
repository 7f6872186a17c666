#include "common/notation.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads digits as calcposnum does, keeping the value modulo 2^64; wide is
// set when the value does not fit in 64 bits.
uint64_t readdigits(const unsigned char* text, const unsigned char* end, uint32_t limit,
                    uint16_t base, bool& wide, bool& illegal) {
  illegal = false;
  wide = false;
  uint64_t value = 0;
  for (; limit > 0 && text < end; limit--, text++) {
    int c = static_cast<signed char>(*text);
    // Letters fold onto the codes after "9", so that a and ":" both stand
    // for 10. The text itself is left as typed, for the messages.
    if (base > 10) {
      if (c >= 'a' && c <= 'z') c = ':' + (c - 'a');
      else if (c >= 'A' && c <= 'Z') c = ':' + (c - 'A');
    }
    if (c < '0' || c > '0' + base - 1) {
      illegal = true;
      return 0;
    }
    uint64_t digit = uint64_t(c - '0');
    if (value > (UINT64_MAX - digit) / base) wide = true;
    value = value * base + digit;
  }
  return value;
}

// Skips a radix prefix of an option value and returns its base.
uint16_t radix(const unsigned char*& p) {
  switch (*p) {
    case 'd': p++; return 10;
    case 'x':
    case 'h': p++; return 16;
    case 'o': p++; return 8;
    default: return 10;
  }
}

}  // namespace

uint32_t calcposnum(const unsigned char* text, const unsigned char* end, uint32_t limit,
                    uint16_t base, bool& illegal) {
  // The low 32 bits of the value modulo 2^64 are the value modulo 2^32.
  bool wide;
  return uint32_t(readdigits(text, end, limit, base, wide, illegal));
}

uint32_t getnum(const char* text, bool& illegal) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + strlen(text);
  uint16_t base = radix(p);
  return calcposnum(p, end, 0xFFFFFFFFu, base, illegal);
}

uint64_t getwidenum(const char* text, bool& illegal) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + strlen(text);
  uint16_t base = radix(p);
  bool wide;
  uint64_t value = readdigits(p, end, 0xFFFFFFFFu, base, wide, illegal);
  if (wide) illegal = true;
  return wide ? 0 : value;
}

namespace {

// The byte of a one-character escape, or -1 when the character is not one.
int simpleescape(unsigned char c) {
  switch (c) {
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    case '\'': return 0x27;
    case '"': return 0x22;
    case '\\': return 0x5C;
    case '/': return 0x2F;
    case '?': return 0x3F;
    case 'O': return 0x00;
    default: return -1;
  }
}

}  // namespace

patstatus detstr(const unsigned char* text, size_t len, unsigned char* out, size_t& count) {
  const unsigned char* p = text;
  const unsigned char* end = text + len;
  count = 0;
  while (p < end) {
    if (*p != '\\') {
      out[count++] = *p++;
      continue;
    }
    p++;  // past the backslash
    int simple = p < end ? simpleescape(*p) : -1;
    if (simple >= 0) {
      out[count++] = static_cast<unsigned char>(simple);
      p++;
      continue;
    }
    // A numeric escape spans exactly its digits; only at the end of the
    // text may it have fewer (none at all gives 0).
    uint32_t digits = 3;
    uint16_t base = 8;
    if (p < end) {
      switch (*p) {
        case 'x': case 'X': case 'h': case 'H': digits = 2; base = 16; p++; break;
        case 'd': case 'D': base = 10; p++; break;
        case 'o': p++; break;
      }
    }
    bool illegal;
    uint32_t value = calcposnum(p, end, digits, base, illegal);
    if (illegal) return {patbadescape, std::string(reinterpret_cast<const char*>(text), len)};
    out[count++] = static_cast<unsigned char>(value);
    p += std::min<size_t>(digits, size_t(end - p));
  }
  return {};
}
