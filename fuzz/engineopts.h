// Run options, progress settings and block sizes drawn from fuzz input for
// the engine targets, and the comparison of an engine with its oracle.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "reference/memrun.h"
#include "reference/oraclerun.h"

// Ranges in bytes or lines (mostly small, sometimes any 32-bit value), a
// cap, a cycle limit, a progress line with small steps, and block sizes 1,
// 2, 7 or 4096 (more than any fuzz input; the engines' own 256 KiB blocks
// make a run a hundred times slower under the sanitizers); and a split run
// (which the thresholds turn into one pass) in chunks of 1 to 16 bytes,
// on the calling thread or on one or two threads; no split unless drawn.
runsetup drawsetup(FuzzedDataProvider& fdp);

// Aborts with the case (what) and both outcomes on standard error when
// they differ.
void expectsame(const memoutcome& want, const memoutcome& got, const std::string& what = "");
