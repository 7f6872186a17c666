// Opening the input and output streams by the rules both programs share.
#pragma once

#include <cstddef>

#include "common/runopts.h"

struct stream;

// Standard input without /i, else infile opened "rb". Fails with "Error when
// opening input." and exit code 3.
stream* openinput(const runopts& o);

// Standard output without /o. With /o, a present file (one the "rb" probe
// opens) is appended to with /a, emptied with /t, and otherwise refused with
// "Output file already present."; an absent one is created. Before any of
// that, an output that is the same regular file as one of the reads streams
// is refused, so that the run never empties or grows a file it reads.
stream* openoutput(const runopts& o, stream* const* reads, size_t nreads);

// Gives both streams large buffers when bufferON; false when a buffer cannot
// be allocated.
bool setbuffers(const runopts& o, stream* in, stream* out);

// Writes out and closes the output and closes the input; a failed write
// ends the run with the I/O error.
void closestreams(stream* in, stream* out);
