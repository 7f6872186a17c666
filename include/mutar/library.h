// The whole public face of the engines.
#pragma once

#include "mutar/bytes.h"
#include "mutar/options.h"
#include "mutar/patterns.h"
#include "mutar/run.h"
#include "mutar/runstats.h"
#include "mutar/status.h"
