#include "common/namelist.h"

#include <cstring>

#include "platform/platform.h"

namespace {

const size_t readsize = 64 * 1024;

// Reads more of the list onto buf; false at its end or on a failed read.
bool more(namelist& l) {
  if (l.endON) return false;
  if (l.pos > 0 && l.pos == l.buf.size()) {
    l.buf.clear();
    l.pos = 0;
  }
  size_t at = l.buf.size();
  l.buf.resize(at + readsize);
  size_t n = sread(l.s, reinterpret_cast<unsigned char*>(&l.buf[at]), readsize);
  l.buf.resize(at + n);
  if (n == 0) {
    l.endON = true;
    l.failedON = serror(l.s);
  }
  return n > 0;
}

}  // namespace

void listopen(namelist& l, stream* s) {
  l = namelist{};
  l.s = s;
  auto holds = [&](char c) { return memchr(l.buf.data(), c, l.buf.size()) != nullptr; };
  while (l.buf.size() < listlook && !holds('\0') && !holds('\n') && more(l)) {
  }
  l.nulON = holds('\0');
}

liststep listnext(namelist& l, std::string& name) {
  for (;;) {
    const char* start = l.buf.data() + l.pos;
    size_t left = l.buf.size() - l.pos;
    const char* end = static_cast<const char*>(memchr(start, '\0', left));
    if (!l.nulON) {
      size_t upto = end ? size_t(end - start) : left;
      if (const void* lf = memchr(start, '\n', upto)) end = static_cast<const char*>(lf);
    }
    if (end) {
      size_t n = size_t(end - start);
      l.pos += n + 1;
      // A list written with CR LF line ends names the files without the CR.
      if (!l.nulON && *end == '\n' && n > 0 && start[n - 1] == '\r') n--;
      if (n == 0) continue;
      name.assign(start, n);
      return listname;
    }
    if (!l.endON) {
      // What is left starts a name that the next read ends.
      l.buf.erase(0, l.pos);
      l.pos = 0;
      more(l);
      continue;
    }
    if (l.failedON) return listfailed;
    if (left == 0) return listend;
    l.pos += left;
    name.assign(start, left);
    return listname;
  }
}
