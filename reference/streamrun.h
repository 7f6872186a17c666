// The engines over the programs' streams and options, as the drivers run
// them: a failure ends the process with the drivers' message and exit
// code. The tests and fuzz targets call the engines this way.
#pragma once

#include <cstddef>

#include "common/getpats.h"
#include "common/progress.h"
#include "common/runopts.h"
#include "common/runstats.h"
#include "mutar/options.h"
#include "mutar/replace.h"
#include "mutarm/multirun.h"
#include "mutarm/pattables.h"

struct stream;

// The engines' options for o and pl, with the read block and split sizes.
engineopts streamopts(const runopts& o, progline* pl, bool countcycles, size_t blocksize,
                      const splitparams& split);

// mutar's engine over in and out with p.
void replrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
             progline* pl, size_t blocksize = 0, const splitparams& split = splitparams{});

// mutarm's engine with the search built from t here; sets t.shadowed.
void runmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st, progline* pl,
              size_t blocksize = 0, const splitparams& split = splitparams{});

// mutarm's engine with the search s built from t.
void runprepared(const listsearch& s, stream* in, stream* out, const runopts& o, pattables& t,
                 runstats& st, progline* pl, size_t blocksize = 0,
                 const splitparams& split = splitparams{});

// The pattern files read by mutarm's rules from o and dosON.
patstatus loadpats(stream* oldfs, stream* newfs, const runopts& o, pattables& t);
