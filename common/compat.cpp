#include "common/compat.h"

#include <cstdlib>
#include <cstring>

#include "common/exitcodes.h"
#include "common/msg.h"
#include "platform/platform.h"

bool dosON = false;

void compatmode() {
  const char* mode = getenv("MUTAR_COMPAT");
  dosON = mode && strcmp(mode, "dos") == 0;
  if (dosON || !mode || *mode == '\0') return;
  // No mode is in force yet: the message takes the streams' default here.
  stdbinary();
  failalways(EXIT_BADVALUE, "Illegal MUTAR_COMPAT value: %s\n", mode);
}
