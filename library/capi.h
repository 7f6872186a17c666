// What the C interface gives the library's own tests besides mutar.h.
#pragma once

#include <cstddef>

#include "mutar/mutar.h"

struct searchparams;

// mutar_newlist with the search's sizes forced, as the engine-path table
// forces them.
mutar_status tunedlist(const mutar_pair* pairs, size_t count, const searchparams& prm,
                       mutar_list** list);
