// The help reader: fetches one section of the help block that the help
// installer appends to an executable file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "help/hxformat.h"

// The install record (layout in help/hxformat.h), in the program's
// initialised data. The help installer finds its marker in the executable
// file and patches the two fields after it.
extern unsigned char hxinstall[hxrecordsize];

// The inner copy: the same help block as the one appended to the file,
// placed by the build in a loaded read-only section of the program (see
// help/hxinner.cpp.in), from hxinnerblock up to hxinnerend. Strippers keep
// it where they drop the appended block. Both are null in a program built
// without one, such as the tests and the fuzz targets.
extern "C" {
[[gnu::weak]] extern const unsigned char hxinnerblock[];
[[gnu::weak]] extern const unsigned char hxinnerend[];
}

// Reads section id from the help block of the executable at path into
// buffer, whose size is size bytes. With a null buffer the reader allocates
// size bytes with malloc; on success the caller owns that text and releases
// it with free. Returns the NUL-terminated section text and sets status
// hxread, or returns a static failure text (the empty text after
// HXsetNoPrintErrors) and sets a failure status. The installed flag and
// block offset come from the program's own install record; where the file
// was rewritten after its block was appended (HXreadself), the program's
// inner copy is read instead.
const char* HXread(int16_t id, const char* path, char* buffer, uint32_t size);

// HXread for a block located by blockoffset and installed, not by the
// program's own record, so that any file carrying a block can be read, and
// with an inner copy of innersize bytes at inner (none when inner is null
// or innersize 0), which is what HXread does with the program's own. The
// block in the file at blockoffset is read, damage and all, unless the
// file was rewritten after the block was appended (a stripper, objcopy):
// when it is an ELF file that holds nothing past its ELF extent
// (HXelfextent), or whose extent differs from blockoffset, the inner copy
// is read instead, with the same checks and statuses. Without an inner
// copy the block in the file is the only one read. The installed flag
// gates both; the file must open in either case.
const char* HXreadself(int16_t id, const char* path, char* buffer, uint32_t size,
                       uint32_t blockoffset, uint16_t installed, const unsigned char* inner,
                       size_t innersize);

// The ELF extent of the file at path: the end of its section header table
// or of its last section that takes room in the file, whichever is
// further (sections of type SHT_NOBITS, such as .bss, take none), and at
// least the ELF header. An appended help block starts there. -1 when the
// file does not open or is no ELF file (32 or 64 bits, either byte order)
// whose section headers can be read.
int64_t HXelfextent(const char* path);

// The status of a read.
enum hxstatuscode : int {
  hxnoread = 0,        // no read yet
  hxnosection = 1,     // no entry bears the id
  hxtoolong = 2,       // the text is longer than the buffer
  hxnofile = 3,        // the executable did not open
  hxdamaged = 4,       // the block is damaged
  hxnotinstalled = 5,  // no block installed
  hxnobuffer = 6,      // the buffer could not be allocated
  hxread = 7,          // success
};

// The status of the last read, an hxstatuscode.
int HXstatus();

// From now on every failing read returns the empty text instead of its
// message. Nothing clears it again.
void HXsetNoPrintErrors();
