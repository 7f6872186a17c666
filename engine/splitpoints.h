// Where a split run may cut its input. A boundary b splits the run exactly
// when no match that wins at a position before b ends after b: the parse
// then reaches b whatever came before, the part before b parses alone as it
// did within the whole, and the part from b on is a run of its own. The
// longest pattern bounds how far before b such a match can start, so a
// window of that length on both sides of the candidates decides them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/position.h"

// Calls visit(pos, len) for the match that wins at each position of p[0,
// n) where a match lies whole in p, by increasing pos, until visit returns
// false: at each position, the match the program's search would take
// there.
using winnerscan = std::function<void(const unsigned char* p, size_t n,
                                      const std::function<bool(size_t pos, size_t len)>& visit)>;

// The first boundary in [target, target + reach] that no winning match
// crosses, or never when there is none. window holds the input bytes
// from offset start = target - (maxlen - 1) (or 0) through target + reach
// + maxlen - 1, or through the input's end when it comes first.
uint64_t splitpoint(const unsigned char* window, size_t n, uint64_t start, uint64_t target,
                    uint64_t reach, const winnerscan& winners);
