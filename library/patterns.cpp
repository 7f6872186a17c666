/*
 * Builds pattern lists, either from pairs in memory or from pattern files and their images. Both
 * ways fill the tables of a fresh listcore, prepare what searches them, and hand the finished core
 * to the caller's patternlist as the last step. Faults of the table layer are translated into
 * runstatus, and running out of memory comes back as a status instead of an exception.
 */
#include "mutar/patterns.h"

#include <cstring>
#include <new>

#include "common/notation.h"
#include "library/listcore.h"

namespace {

runstatus fromtables(patstatus&& s) {
  switch (s.fault) {
    case patok: return {};
    case patbadescape: return {runbadescape, std::move(s.text)};
    case patoldunread: return {runoldunread};
    case patnewunread: return {runnewunread};
    // Any table fault not named above is reported as a lack of memory.
    default: return {runnomemory};
  }
}

// The search of a list read or given, and what it tells of the lines.
void prepare(listcore& c, const searchparams* tuning, bool depthsON) {
  c.prm = tuning ? *tuning : searchparams{};
  // Forced sizes bring their own depthsON; the argument counts only without them.
  if (!tuning) c.prm.depthsON = depthsON;
  preparesearch(c.plain, c.t, c.prm);
  const lostkeys& lost = c.plain.ms.shadowed;
  for (const keyshadow& k : lost.first) c.notes.shadowed.push_back({k.idx, k.by});
  c.notes.shadowcount = lost.count;
}

bool anyold(const pattables& t) {
  for (size_t i = 0; i < t.oldpats.size(); i++)
    if (!t.oldpats[i].empty()) return true;
  return false;
}

}  // namespace

runstatus makelist(const std::vector<patternpair>& pairs, patternlist& l,
                   const searchparams* tuning) {
  try {
    auto c = std::make_shared<listcore>();
    pattables& t = c->t;
    // Marks every byte as beginning no old pattern; the loop then clears the entry of each first
    // byte. The pattern "cat" clears entry 99.
    memset(t.firstbyte, 1, sizeof t.firstbyte);
    for (const patternpair& p : pairs) {
      t.oldpats.push(p.oldpat);
      t.newpats.push(p.newON ? p.newpat : std::string_view{});
      // Replacements given as pairs are taken byte for byte, with no escapes to translate, so each
      // is ready at once.
      t.newready.push_back(true);
      if (!p.oldpat.empty()) t.firstbyte[static_cast<unsigned char>(p.oldpat[0])] = 0;
    }
    if (!anyold(t)) return {runnopattern};
    // Forced sizes apply to the list search, so with tuning even a single pair goes through
    // prepare.
    if (pairs.size() == 1 && !tuning) {
      c->onepair = true;
      prepone(c->one, pairs[0].oldpat, pairs[0].newON ? pairs[0].newpat : std::string_view{});
    } else {
      prepare(*c, tuning, true);
    }
    // Assigned only when everything is built, so an earlier failure leaves l as it was.
    l.core = std::move(c);
    return {};
  } catch (const std::bad_alloc&) {
    return {runnomemory};
  }
}

runstatus readlist(const bytesource& oldfile, const bytesource* newfile, const filerules& rules,
                   patternlist& l, const searchparams* tuning) {
  try {
    auto c = std::make_shared<listcore>();
    runstatus s = fromtables(loadpats(oldfile, newfile, rules, c->t));
    if (s.fault != runok) return s;
    const pattables& t = c->t;
    c->notes.oldcutline = t.oldcutline;
    c->notes.newcutline = t.newcutline;
    c->notes.oldtailunused = t.oldtailunused;
    c->notes.newtailunused = t.newtailunused;
    c->notes.cycling = t.cycling;
    prepare(*c, tuning, rules.depthsON);
    l.core = std::move(c);
    return {};
  } catch (const std::bad_alloc&) {
    return {runnomemory};
  }
}

runstatus imagelist(std::string_view oldimage, const std::string_view* newimage,
                    const filerules& rules, patternlist& l, const searchparams* tuning) {
  memoryinput o{reinterpret_cast<const unsigned char*>(oldimage.data()), oldimage.size()};
  memoryinput n{};
  if (newimage) n = {reinterpret_cast<const unsigned char*>(newimage->data()), newimage->size()};
  bytesource os = memorysource(o), ns = memorysource(n);
  return readlist(os, newimage ? &ns : nullptr, rules, l, tuning);
}

const listnotes& notesof(const patternlist& l) { return l.core->notes; }

size_t longestof(const patternlist& l) {
  // A list of one pair never prepares c.plain, so its length comes from the pair itself.
  return l.core->onepair ? l.core->one.oldpat.size() : l.core->plain.maxlen;
}

runstatus unescape(std::string_view text, std::string& bytes) {
  // Gives detstr as many bytes of room as the text has, which relies on unescaping never making a
  // text longer. The string is then cut to the count detstr reports, on a fault too.
  bytes.assign(text.size(), '\0');
  size_t count = 0;
  patstatus s = detstr(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<unsigned char*>(bytes.data()), count);
  bytes.resize(count);
  return fromtables(std::move(s));
}
