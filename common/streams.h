// Opening the input and output streams by the rules both programs share.
#pragma once

#include <cstddef>

#include "common/runopts.h"

struct stream;

// Sets the mode of the standard streams from the environment variable
// MUTAR_STDIO: "binary" passes every byte unchanged, "text" gives text
// mode; empty or unset, the mode of the rules in force (text under dosON).
// Any other value fails with "Illegal MUTAR_STDIO value: %s" and exit code
// 6, printed in that default mode whatever outputON says. Call after
// compatmode, before anything else is written.
void stdiomode();

// Standard input without /i, else infile opened "rb". Fails with "Error when
// opening input." and exit code 3.
stream* openinput(const runopts& o);

// How the output will be opened, chosen before anything is written.
struct outplan {
  const char* name = nullptr;  // null: standard output
  const char* mode = nullptr;  // "ab" with /a, "wb" with /t, else "wbx"
};

// Decides the output without touching it. An output that is the same
// regular file as one of the reads streams is refused with "Output file is
// also read by this run.", so that the run never empties or grows a file it
// reads. With /o, the file is to be appended to with /a and emptied with
// /t (created when absent, /a winning over /t); without them a present file
// (one the file system lists under the name, whatever its kind or
// permissions) is refused with "Output file already present." and an
// absent one is to be created. Both refusals exit with code 3.
outplan probeoutput(const runopts& o, stream* const* reads, size_t nreads);

// Opens the output as probed: creates, empties or opens it for appending.
// Fails with "Error when opening output.", or with "Output file already
// present." when a file took the name since the probe; exit code 3.
stream* openoutput(const outplan& plan);

// Gives the stream a large buffer when bufferON; false when the buffer
// cannot be allocated.
bool setbuffer(const runopts& o, stream* s);

// Writes out and closes the output and closes the input; a failed write
// ends the run with the I/O error.
void closestreams(stream* in, stream* out);

// Tells, while outputON is 1, that standard input ended at a 0x1A byte that
// more bytes followed: "Standard input ended at a 0x1A byte: the bytes after
// it were not read.". Looks no further than what can be known at once.
void warninputend();
