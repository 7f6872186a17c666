// The multi-pattern cases that the tests and fuzz targets compare with
// their oracles: the pattern tables of a list, a failing case printed, and
// the matches a search finds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/runopts.h"
#include "mutarm/multisearch.h"
#include "mutarm/patlist.h"
#include "mutarm/pattables.h"

// Sets t.firstbyte from t.oldpats: 0 for the bytes that begin an old
// pattern, 1 for the others.
void markfirstbytes(pattables& t);

// The tables of buffered mode, every replacement ready, the first bytes
// marked.
pattables listtables(const std::vector<std::string>& olds, const std::vector<std::string>& news);

// Bytes as a C string literal, every byte visible.
std::string showbytes(std::string_view bytes);

// A case in one line: the engine path, the old patterns, the input and the
// options of o in force, in the programs' notation.
std::string showcase(std::string_view path, const patlist& olds, std::string_view input,
                     const runopts& o = runopts{});

// Every match of the search, one call after the other, over text as one
// buffer that ends where the input ends: "pos:index " each.
std::string searchall(const multisearch& ms, const std::string& text);
