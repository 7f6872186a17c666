// The help reader: fetches one section of the help block that the help
// installer appends to an executable file.
#pragma once

#include <cstdint>

// The install record, 18 bytes in the program's initialised data: a 12-byte
// marker, the block offset (uint32) and the installed flag (uint16), both
// little-endian. The help installer finds the marker in the executable file
// and patches the two fields after it; 1 in the flag means installed.
extern unsigned char hxinstall[18];

// Reads section id from the help block of the executable at path into
// buffer, whose size is size bytes. With a null buffer the reader allocates
// size bytes with malloc; on success the caller owns that text and releases
// it with free. Returns the NUL-terminated section text and sets status 7,
// or returns a static failure text (the empty text after
// HXsetNoPrintErrors) and sets status 1 to 6. The installed flag and block
// offset come from the program's own install record.
const char* HXread(int16_t id, const char* path, char* buffer, uint32_t size);

// HXread for a block located by blockoffset and installed, not by the
// program's own record, so that any file carrying a block can be read.
const char* HXreadblock(int16_t id, const char* path, char* buffer, uint32_t size,
                        uint32_t blockoffset, uint16_t installed);

// The status of the last read: 0 before the first, then 1 no such section,
// 2 section longer than size, 3 file not opened, 4 block damaged, 5 no
// block installed, 6 buffer not allocated, 7 success.
int HXstatus();

// From now on every failing read returns the empty text instead of its
// message. Nothing clears it again.
void HXsetNoPrintErrors();
