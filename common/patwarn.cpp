/*
 * Writes what was noted about the pattern files as warning lines on standard error, each only when
 * its note is set, and nothing at all unless outputON is 1.
 */
#include "common/patwarn.h"

#include "common/msg.h"
#include "platform/platform.h"

void warnpatterns(const listnotes& t) {
  if (outputON != 1) return;
  stream* err = stderror();
  if (t.oldcutline)
    sprint(err, "Line %lu of Old String file is longer than /l allows: it was cut into pieces.\n",
           (unsigned long)t.oldcutline);
  if (t.newcutline)
    sprint(err, "Line %lu of New String file is longer than /l allows: it was cut into pieces.\n",
           (unsigned long)t.newcutline);
  for (const listnotes::shadow& k : t.shadowed)
    sprint(err,
           "Line %lu of Old String file never matches: line %lu, a prefix of it, comes first.\n",
           (unsigned long)k.line + 1, (unsigned long)k.by + 1);
  if (t.shadowcount > t.shadowed.size())
    sprint(err, "%lu more lines of Old String file never match.\n",
           (unsigned long)(t.shadowcount - t.shadowed.size()));
  if (t.oldtailunused) sprint(err, "Last line of Old String file has no line end: not used.\n");
  if (t.newtailunused) sprint(err, "Last line of New String file has no line end: not used.\n");
}
