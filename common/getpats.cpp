#include "common/getpats.h"

#include <cstring>

#include "common/notation.h"
#include "platform/platform.h"

namespace {

// Largest pattern file the set-up takes.
const size_t maxpatfile = 32767;

// Reads a pattern file to its end into bytes: a regular file, or a pipe,
// FIFO, device or /proc file whose length is not known beforehand. More
// than maxpatfile bytes, or a failed read (a directory), gives unread; an
// empty file gives an empty string.
patstatus readpatfile(stream* fs, patfault unread, std::string& bytes) {
  // One byte over the limit, so that a longer file shows.
  bytes.resize(maxpatfile + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    size_t k = sread(fs, reinterpret_cast<unsigned char*>(bytes.data()) + got, bytes.size() - got);
    if (k == 0) break;
    got += k;
  }
  bytes.resize(got);
  if (serror(fs) || got > maxpatfile) return {unread};
  return {};
}

patstatus translate(const char* arg, std::string& bytes) {
  size_t len = strlen(arg);
  bytes.assign(len, '\0');
  size_t count = 0;
  patstatus s = detstr(reinterpret_cast<const unsigned char*>(arg), len,
                       reinterpret_cast<unsigned char*>(bytes.data()), count);
  bytes.resize(count);
  return s;
}

}  // namespace

patstatus getpats(int argc, char** argv, int first, const runopts& o, stream* oldfs, stream* newfs,
                  patterns& p) {
  if (o.patfileON) {
    if (!oldfs) return {patnoold};
    patstatus s = readpatfile(oldfs, patoldunread, p.oldpat);
    if (s.fault != patok) return s;
    // An empty old pattern has no buffer to hold it, as it always had.
    if (p.oldpat.empty()) return {patnomemory};
    if (newfs) return readpatfile(newfs, patnewunread, p.newpat);
    return {};
  }
  if (first >= argc) return {patnotgiven};
  // The new pattern's escapes are checked before the old pattern's length.
  patstatus s = translate(argv[first], p.oldpat);
  if (s.fault == patok && first + 1 < argc) s = translate(argv[first + 1], p.newpat);
  if (s.fault == patok && p.oldpat.empty()) return {patoldempty};
  return s;
}
