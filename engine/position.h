// Positions in the input are byte offsets from its start; never stands for
// no position (no match, no bound) wherever a search or the clock gives one.
#pragma once

#include <cstdint>

const uint64_t never = UINT64_MAX;
