// The leftmost-first search done the plain way, the oracle of the
// multi-pattern search's tests: at each position from the first, each
// pattern in list order. Empty patterns never match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/position.h"

struct naivehit {
  uint64_t pos = never;  // where the match begins
  uint32_t idx = 0;      // its pattern
};

// The lowest index of a pattern that matches text at q, or UINT32_MAX.
uint32_t naivematchat(const std::vector<std::string>& pats, const std::string& text, size_t q);

// The first match at or after from, as if the input ended where text ends.
naivehit naivefind(const std::vector<std::string>& pats, const std::string& text, size_t from);

// Every match, each search starting where the last match ended, in
// searchall's form (reference/listcase.h): "pos:index " each.
std::string naiveall(const std::vector<std::string>& pats, const std::string& text);
