#include "mutar/run.h"

#include <new>

#include "library/listcore.h"

namespace {

// The search a run with o takes: the one built with the list, or for a
// run with a threshold over a list built without the look-ahead trie, one
// built with it, once, by the first such run.
const listsearch& searchfor(const listcore& c, const engineopts& o) {
  if (!hasthreshold(o) || c.prm.depthsON || c.plain.single) return c.plain;
  std::call_once(c.deeponce, [&] {
    auto deep = std::make_unique<listsearch>();
    searchparams prm = c.prm;
    prm.depthsON = true;
    preparesearch(*deep, c.t, prm);
    c.deep = std::move(deep);
  });
  return *c.deep;
}

}  // namespace

runstatus runlist(const patternlist& l, const bytesource& in, const bytesink& out,
                  const engineopts& o, runstats& st) {
  st = runstats{};
  const listcore& c = *l.core;
  try {
    if (c.onepair) return replrun(in, out, o, c.one, st);
    return runprepared(searchfor(c, o), c.t, in, out, o, st);
  } catch (const std::bad_alloc&) {
    return {runnomemory};
  }
}

runstatus replacein(const patternlist& l, std::string_view input, std::string& output,
                    const engineopts& o, runstats& st) {
  memoryinput m{reinterpret_cast<const unsigned char*>(input.data()), input.size()};
  return runlist(l, memorysource(m), stringsink(output), o, st);
}

struct pushrun {
  patternlist list;  // kept alive while the run lasts
  engineopts o;
  bytesink out;
  runstats st{};
  // The piece being fed; ended once finish was called.
  const unsigned char* piece = nullptr;
  size_t left = 0;
  bool ended = false;
  bytesource in{};
  steppedrun run{};
  runstatus status{};
};

namespace {

int64_t pushread(void* context, unsigned char* p, size_t n) {
  pushrun& r = *static_cast<pushrun*>(context);
  if (r.left == 0) return r.ended ? 0 : -2;
  if (n > r.left) n = r.left;
  memcpy(p, r.piece, n);
  r.piece += n;
  r.left -= n;
  return int64_t(n);
}

}  // namespace

void pushdeleter::operator()(pushrun* p) const { delete p; }

pushhandle pushstart(const patternlist& l, const bytesink& out, const engineopts& o) {
  pushhandle h(new pushrun{l, o, out});
  pushrun& r = *h;
  r.o.splitON = false;
  r.in = {&r, pushread, nullptr, nullptr};
  try {
    const listcore& c = *r.list.core;
    r.run = c.onepair ? steppedone(r.in, r.out, r.o, c.one, r.st)
                      : steppedlist(searchfor(c, r.o), c.t, r.in, r.out, r.o, r.st);
  } catch (const std::bad_alloc&) {
    r.status = {runnomemory};
  }
  return h;
}

runstatus pushfeed(pushrun& r, const unsigned char* bytes, size_t n) {
  if (r.status.fault != runok || r.ended) return r.status;
  r.piece = bytes;
  r.left = n;
  try {
    // The clock takes every byte of the piece into its window before it
    // asks for more.
    if (!r.run.resume()) r.status = r.run.finish();
  } catch (const std::bad_alloc&) {
    r.status = {runnomemory};
  }
  r.left = 0;
  return r.status;
}

runstatus pushfinish(pushrun& r, runstats& st) {
  if (r.status.fault == runok && !r.ended) {
    r.ended = true;
    try {
      r.run.resume();
      r.status = r.run.finish();
    } catch (const std::bad_alloc&) {
      r.status = {runnomemory};
    }
  }
  st = r.st;
  return r.status;
}
