#include "help/hxreader.h"

#include <cstdlib>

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

// Walks the block at blockoffset to the first entry bearing id and reads its
// text into buffer. Returns the status of the read.
hxstatuscode readsection(stream* s, int16_t id, unsigned char* buffer, uint32_t size,
                         uint32_t blockoffset) {
  if (!sseek(s, blockoffset)) return hxdamaged;
  for (unsigned char t : hxtag)
    if (sgetc(s) != t) return hxdamaged;
  unsigned char field[hxentrysize];
  if (!readfull(s, field, 2)) return hxdamaged;
  int16_t count = int16_t(hxgetle(field, 2));
  int16_t found = 0;
  for (;; found++) {
    if (found >= count) return hxnosection;
    if (!readfull(s, field, hxentrysize)) return hxdamaged;
    if (int16_t(hxgetle(field + 8, 2)) == id) break;
  }
  uint32_t offset = hxgetle(field, 4);
  uint32_t length = hxgetle(field + 4, 4);
  if (length > size) return hxtoolong;
  // A stored text always carries its NUL; anything else is not a text that
  // can be handed out.
  if (length == 0) return hxdamaged;
  uint64_t skip = hxentrysize * uint64_t(count - 1 - found) + offset;
  uint64_t tableend = uint64_t(blockoffset) + hxheadsize + hxentrysize * uint64_t(count);
  if (skip > 0 && !sseek(s, tableend + offset)) return hxdamaged;
  if (!readfull(s, buffer, length)) return hxdamaged;
  if (buffer[length - 1] != '\0') return hxdamaged;
  return hxread;
}

}  // namespace

const char* HXreadblock(int16_t id, const char* path, char* buffer, uint32_t size,
                        uint32_t blockoffset, uint16_t installed) {
  if (installed != 1) return failed(hxnotinstalled);
  char* owned = nullptr;
  if (!buffer) {
    // malloc(0) may give null; a one-byte buffer holds no text either.
    owned = static_cast<char*>(malloc(size > 0 ? size : 1));
    if (!owned) return failed(hxnobuffer);
    buffer = owned;
  }
  stream* s = sopenself(path);
  if (!s) {
    free(owned);
    return failed(hxnofile);
  }
  hxstatuscode status = readsection(s, id, reinterpret_cast<unsigned char*>(buffer), size, blockoffset);
  sclose(s);
  if (status != hxread) {
    free(owned);
    return failed(status);
  }
  hxstatus = hxread;
  return buffer;
}

const char* HXread(int16_t id, const char* path, char* buffer, uint32_t size) {
  const volatile unsigned char* record = hxinstall;
  return HXreadblock(id, path, buffer, size, hxgetle(record + hxoffsetfield, 4),
                     uint16_t(hxgetle(record + hxflagfield, 2)));
}

int HXstatus() { return hxstatus; }

void HXsetNoPrintErrors() { noprintON = 1; }
