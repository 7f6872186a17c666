/*
 * Adapts streams and run options to what the engines take, and hands each replace run's result to
 * checkrun. The multi-pattern path has two entries: runmulti builds the search from the table and
 * continues into runprepared, which also accepts a search built beforehand.
 */
#include "reference/streamrun.h"

#include <utility>

#include "common/compat.h"
#include "common/runseam.h"

engineopts streamopts(const runopts& o, progline* pl, bool countcycles, size_t blocksize,
                      const splitparams& split) {
  engineopts e = engineoptsfrom(o, pl, countcycles);
  e.blocksize = blocksize;
  e.split = split;
  return e;
}

void replrun(stream* in, stream* out, const runopts& o, const patterns& p, runstats& st,
             progline* pl, size_t blocksize, const splitparams& split) {
  onepattern one;
  prepone(one, p.oldpat, p.newpat);
  streaminput input{in};
  checkrun(replrun(streamsource(input), streamsink(out),
                   streamopts(o, pl, false, blocksize, split), one, st));
}

void runmulti(stream* in, stream* out, const runopts& o, pattables& t, runstats& st, progline* pl,
              size_t blocksize, const splitparams& split) {
  listsearch s;
  searchparams prm;
  // Asked of the same option values the run below gets, so the search is prepared for the
  // thresholds that run will have.
  prm.depthsON = hasthreshold(streamopts(o, pl, true, blocksize, split));
  preparesearch(s, t, prm);
  // Moved, not copied, so s no longer holds the list when runprepared gets it.
  t.shadowed = std::move(s.ms.shadowed);
  runprepared(s, in, out, o, t, st, pl, blocksize, split);
}

void runprepared(const listsearch& s, stream* in, stream* out, const runopts& o, pattables& t,
                 runstats& st, progline* pl, size_t blocksize, const splitparams& split) {
  streaminput input{in};
  checkrun(runprepared(s, t, streamsource(input), streamsink(out),
                       streamopts(o, pl, true, blocksize, split), st));
}

patstatus loadpats(stream* oldfs, stream* newfs, const runopts& o, pattables& t) {
  streaminput olds{oldfs}, news{newfs};
  bytesource os = streamsource(olds);
  // With a null newfs, news is never made into a source, and loadpats gets a null pointer instead
  // of an empty source.
  bytesource ns = newfs ? streamsource(news) : bytesource{};
  filerules rules{!o.literalsON, o.strsize, o.bufpats, true, dosON};
  return loadpats(os, newfs ? &ns : nullptr, rules, t);
}
