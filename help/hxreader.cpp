#include "help/hxreader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// The marker is spelled out here and nowhere else in the programs: the
// installer refuses a file that holds it twice. The record is writable data
// so that it lands in the executable file where the installer patches it;
// it is read through a volatile pointer so that the optimiser cannot fold
// the values it has before installation into the code.
[[gnu::used]] unsigned char hxinstall[hxrecordsize] = {
    HXMARKERBYTES,
    0, 0, 0, 0,  // block offset
    0, 0,        // installed flag
};

namespace {

const char* const failtext[7] = {
    "",
    "HXreader: There is no help with that index number.\n",
    "HXreader: The provided buffer is too small.\n",
    "HXreader: Executable could not be opened.\n",
    "HXreader: The executable has been corrupted.\n",
    "HXreader: HXtext has not been installed.\n",
    "HXreader: The provided buffer is too small.\n",
};

int16_t hxstatus = 0;
unsigned char noprintON = 0;

const char* failed(hxstatuscode status) {
  hxstatus = int16_t(status);
  return noprintON ? "" : failtext[status];
}

// sread may hand back fewer bytes than asked for before the end of the file.
bool readfull(stream* s, unsigned char* dst, uint32_t n) {
  while (n > 0) {
    size_t k = sread(s, dst, n);
    if (k == 0) return false;
    dst += k;
    n -= uint32_t(k);
  }
  return true;
}

// Where a block is read from: the executable file, or the inner copy in the
// program's memory. Offsets count from the start of the file or of the
// inner copy.
struct blocksource {
  stream* s = nullptr;
  const unsigned char* mem = nullptr;
  uint64_t memsize = 0;
  uint64_t pos = 0;

  bool seek(uint64_t at) {
    if (s) return sseek(s, at);
    pos = at;
    return at <= memsize;
  }
  bool read(unsigned char* dst, uint32_t n) {
    if (s) return readfull(s, dst, n);
    if (pos > memsize || n > memsize - pos) return false;
    memcpy(dst, mem + pos, n);
    pos += n;
    return true;
  }
};

// Walks the block at blockoffset to the first entry bearing id and reads its
// text into buffer. Returns the status of the read.
hxstatuscode readsection(blocksource& src, int16_t id, unsigned char* buffer, uint32_t size,
                         uint64_t blockoffset) {
  if (!src.seek(blockoffset)) return hxdamaged;
  unsigned char field[hxentrysize > sizeof hxtag ? hxentrysize : sizeof hxtag];
  if (!src.read(field, sizeof hxtag) || memcmp(field, hxtag, sizeof hxtag) != 0) return hxdamaged;
  if (!src.read(field, 2)) return hxdamaged;
  int16_t count = int16_t(hxgetle(field, 2));
  int16_t found = 0;
  for (;; found++) {
    if (found >= count) return hxnosection;
    if (!src.read(field, hxentrysize)) return hxdamaged;
    if (int16_t(hxgetle(field + 8, 2)) == id) break;
  }
  uint32_t offset = hxgetle(field, 4);
  uint32_t length = hxgetle(field + 4, 4);
  if (length > size) return hxtoolong;
  // A stored text always carries its NUL; anything else is not a text that
  // can be handed out.
  if (length == 0) return hxdamaged;
  uint64_t skip = hxentrysize * uint64_t(count - 1 - found) + offset;
  uint64_t tableend = blockoffset + hxheadsize + hxentrysize * uint64_t(count);
  if (skip > 0 && !src.seek(tableend + offset)) return hxdamaged;
  if (!src.read(buffer, length)) return hxdamaged;
  if (buffer[length - 1] != '\0') return hxdamaged;
  return hxread;
}

// A little- or big-endian number of the ELF file's own byte order.
uint64_t elfget(const unsigned char* p, int width, bool bigendian) {
  uint64_t v = 0;
  for (int i = 0; i < width; i++) v = v << 8 | p[bigendian ? i : width - 1 - i];
  return v;
}

// a + b, or UINT64_MAX where the sum would not fit: an end that no file
// reaches.
uint64_t endof(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
uint64_t timesof(uint64_t a, uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// The ELF extent of the open file of length filesize, as HXelfextent
// describes it; false when the file is no ELF file that can be measured.
bool elfextent(stream* s, uint64_t filesize, uint64_t& extent) {
  unsigned char head[64];
  if (!sseek(s, 0) || !readfull(s, head, 16)) return false;
  if (head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return false;
  bool wide = head[4] == 2, bigendian = head[5] == 2;
  if ((head[4] != 1 && head[4] != 2) || (head[5] != 1 && head[5] != 2)) return false;
  const uint32_t headsize = wide ? 64 : 52;
  if (!readfull(s, head + 16, headsize - 16)) return false;
  auto get = [bigendian](const unsigned char* p, int width) { return elfget(p, width, bigendian); };
  // Where the section header table is and what its entries hold: the
  // section's type, file offset and size.
  const uint64_t shoff = wide ? get(head + 40, 8) : get(head + 32, 4);
  const uint32_t shentsize = uint32_t(get(head + (wide ? 58 : 46), 2));
  uint64_t shnum = get(head + (wide ? 60 : 48), 2);
  const uint32_t entrysize = wide ? 64 : 40, typeat = 4, offsetat = wide ? 24 : 16,
                 sizeat = wide ? 32 : 20;
  const int width = wide ? 8 : 4;

  extent = headsize;
  if (shoff == 0) return true;  // no section header table
  if (shentsize < entrysize) return false;
  unsigned char entry[64];
  // With more than 0xFF00 sections the count is the size of section 0.
  if (shnum == 0) {
    if (shoff > filesize || shentsize > filesize - shoff) {
      extent = std::max<uint64_t>(extent, endof(shoff, shentsize));
      return true;
    }
    if (!sseek(s, shoff) || !readfull(s, entry, entrysize)) return false;
    shnum = get(entry + sizeat, width);
  }
  const uint64_t tableend = endof(shoff, timesof(shnum, shentsize));
  extent = std::max<uint64_t>(extent, tableend);
  // A table that runs past the end of the file already puts the extent
  // there; its entries are not needed.
  if (tableend > filesize) return true;
  if (!sseek(s, shoff)) return false;
  for (uint64_t i = 0; i < shnum; i++) {
    if (i > 0 && shentsize > entrysize && !sseek(s, shoff + i * shentsize)) return false;
    if (!readfull(s, entry, entrysize)) return false;
    const uint32_t SHT_NOBITS = 8;
    if (get(entry + typeat, 4) == SHT_NOBITS) continue;
    extent = std::max(extent, endof(get(entry + offsetat, width), get(entry + sizeat, width)));
  }
  return true;
}

// True when the file was rewritten after its block was appended: it holds
// nothing past its ELF extent, or the block offset differs from that
// extent. A file that is no measurable ELF file never counts as rewritten.
bool rewritten(stream* s, uint32_t blockoffset) {
  int64_t length = slength(s);
  uint64_t extent;
  if (length < 0 || !elfextent(s, uint64_t(length), extent)) return false;
  return uint64_t(length) <= extent || blockoffset != extent;
}

hxstatuscode readfrom(const char* path, int16_t id, char* buffer, uint32_t size,
                      uint32_t blockoffset, const unsigned char* inner, size_t innersize) {
  stream* s = sopenself(path);
  if (!s) return hxnofile;
  blocksource src;
  uint64_t at = blockoffset;
  if (inner && innersize > 0 && rewritten(s, blockoffset)) {
    src.mem = inner;
    src.memsize = innersize;
    at = 0;
  } else {
    src.s = s;
  }
  hxstatuscode status = readsection(src, id, reinterpret_cast<unsigned char*>(buffer), size, at);
  sclose(s);
  return status;
}

}  // namespace

const char* HXreadself(int16_t id, const char* path, char* buffer, uint32_t size,
                       uint32_t blockoffset, uint16_t installed, const unsigned char* inner,
                       size_t innersize) {
  if (installed != 1) return failed(hxnotinstalled);
  char* owned = nullptr;
  if (!buffer) {
    // malloc(0) may give null; a one-byte buffer holds no text either.
    owned = static_cast<char*>(malloc(size > 0 ? size : 1));
    if (!owned) return failed(hxnobuffer);
    buffer = owned;
  }
  hxstatuscode status = readfrom(path, id, buffer, size, blockoffset, inner, innersize);
  if (status != hxread) {
    free(owned);
    return failed(status);
  }
  hxstatus = hxread;
  return buffer;
}

const char* HXread(int16_t id, const char* path, char* buffer, uint32_t size) {
  const volatile unsigned char* record = hxinstall;
  // A program built without an inner copy (the tests, the fuzz targets)
  // leaves both symbols at null.
  const unsigned char* inner = hxinnerblock;
  uintptr_t start = uintptr_t(inner), end = uintptr_t(hxinnerend);
  size_t innersize = inner && end > start ? size_t(end - start) : 0;
  return HXreadself(id, path, buffer, size, hxgetle(record + hxoffsetfield, 4),
                    uint16_t(hxgetle(record + hxflagfield, 2)), inner, innersize);
}

int64_t HXelfextent(const char* path) {
  stream* s = sopen(path, "rb");
  if (!s) return -1;
  int64_t length = slength(s);
  uint64_t extent = 0;
  bool known = length >= 0 && elfextent(s, uint64_t(length), extent);
  sclose(s);
  return known ? int64_t(std::min<uint64_t>(extent, INT64_MAX)) : -1;
}

int HXstatus() { return hxstatus; }

void HXsetNoPrintErrors() { noprintON = 1; }
