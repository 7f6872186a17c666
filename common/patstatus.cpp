/*
 * Turns a pattern fault into the end of the run: each fault reaches fail with its own message and
 * exit code, and only patok comes back to the caller.
 */
#include "common/patstatus.h"

#include "common/exitcodes.h"
#include "common/msg.h"

void checkpat(const patstatus& s) {
  switch (s.fault) {
    case patok:
      return;
    case patbadescape:
      // The text goes out byte for byte: a pattern file line may hold a NUL.
      if (outputON == 1) {
        static const char head[] = "Illegal preprocessor string: ";
        messagebytes(reinterpret_cast<const unsigned char*>(head), sizeof head - 1);
        messagebytes(reinterpret_cast<const unsigned char*>(s.text.data()), s.text.size());
      }
      // Only the newline is left to print, as the text is already out. The cases need no break
      // because fail does not return.
      fail(EXIT_BADESCAPE, "\n");
    case patnomemory:
      fail(EXIT_MEMORY, "Error allocating required buffers.\n");
    case patoldunread:
      fail(EXIT_MEMORY, "Error when accessing Old String file.\n");
    case patnewunread:
      fail(EXIT_MEMORY, "Error when accessing New String file.\n");
    case patnoold:
      fail(EXIT_BADVALUE, "No old pattern: /R needs /O.\n");
    case patnotgiven:
      fail(EXIT_BADVALUE, "No old pattern given.\n");
    case patoldempty:
      fail(EXIT_BADVALUE, "The old pattern is empty.\n");
  }
}
