#include "help/helpfront.h"

#include <cstdlib>

#include "common/exitcodes.h"

// Placeholder until the help store exists.
void helpfront(const helpprogram&, const char*) { exit(EXIT_HELPDAMAGED); }
