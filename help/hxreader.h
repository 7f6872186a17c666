// The help reader: fetches one section of the help block that the help
// installer appends to an executable file.
#pragma once

#include <cstdint>

#include "help/hxformat.h"

// The install record (layout in help/hxformat.h), in the program's
// initialised data. The help installer finds its marker in the executable
// file and patches the two fields after it.
extern unsigned char hxinstall[hxrecordsize];

// Reads section id from the help block of the executable at path into
// buffer, whose size is size bytes. With a null buffer the reader allocates
// size bytes with malloc; on success the caller owns that text and releases
// it with free. Returns the NUL-terminated section text and sets status
// hxread, or returns a static failure text (the empty text after
// HXsetNoPrintErrors) and sets a failure status. The installed flag and
// block offset come from the program's own install record.
const char* HXread(int16_t id, const char* path, char* buffer, uint32_t size);

// HXread for a block located by blockoffset and installed, not by the
// program's own record, so that any file carrying a block can be read.
const char* HXreadblock(int16_t id, const char* path, char* buffer, uint32_t size,
                        uint32_t blockoffset, uint16_t installed);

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
