// The help reader on arbitrary block files: any block offset, section id and
// buffer size, into a given buffer or one it allocates. Every read ends with
// a status from 1 to 7, and a successful one hands back a NUL-terminated
// text that fits the buffer.
//
// Then the same read with an inner copy (HXreadself) that holds the file's
// bytes from the block offset on: whichever copy the reader picks after
// measuring the file as an ELF file, it reads the same bytes, so it must
// give the same status and text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/scratchfile.h"
#include "help/hxreader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  int16_t id = fdp.ConsumeIntegral<int16_t>();
  uint32_t bufsize = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(0, 300)
                                       : fdp.ConsumeIntegral<uint32_t>() % (1u << 20);
  bool given = fdp.ConsumeBool() && bufsize > 0;
  uint16_t installed = fdp.ConsumeBool() ? 1 : fdp.ConsumeIntegral<uint16_t>();
  bool nearstart = fdp.ConsumeBool();
  uint32_t offset = fdp.ConsumeIntegral<uint32_t>();
  std::string file = fdp.ConsumeRemainingBytesAsString();
  if (nearstart) offset %= uint32_t(file.size() + 2);

  // A given buffer is exactly bufsize bytes, so that a write past it is caught.
  std::vector<char> buffer(given ? bufsize : 0);
  const char* path = scratchfile(0, file);
  const char* text =
      HXreadself(id, path, given ? buffer.data() : nullptr, bufsize, offset, installed, nullptr, 0);
  int status = HXstatus();
  if (status < hxnosection || status > hxread || !text) abort();
  std::string got;
  if (status == hxread) {
    const void* nul = memchr(text, '\0', bufsize);
    if (!nul) abort();
    if (given ? text != buffer.data() : text == buffer.data()) abort();
    got = text;
    if (!given) free(const_cast<char*>(text));
  } else if (installed != 1 && status != hxnotinstalled) {
    abort();
  }

  std::string inner = offset < file.size() ? file.substr(offset) : "";
  text = HXreadself(id, path, given ? buffer.data() : nullptr, bufsize, offset, installed,
                    reinterpret_cast<const unsigned char*>(inner.data()), inner.size());
  if (HXstatus() != status || !text) abort();
  if (status == hxread) {
    if (got != text) abort();
    if (given ? text != buffer.data() : text == buffer.data()) abort();
    if (!given) free(const_cast<char*>(text));
  }
  return 0;
}
