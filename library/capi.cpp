// The C interface (include/mutar/mutar.h) over the library's C++ API:
// handles around a pattern list and a push run, statuses for faults, and
// the text-file rules of the pattern files, which the C++ API leaves to the
// program that reads them.
#include "library/capi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "mutar/library.h"
#include "mutar/mutar.h"
#include "platform/fdio.h"

struct mutar_list {
  patternlist list;
  size_t pairs = 0;
};

// A sink of the C interface, as the engines take one.
struct csink {
  mutar_sink sink;
  void* context;
};

struct mutar_stream {
  csink out;
  pushhandle run{};
  runstats st{};
  bool ended = false;  // finished, or failed
  bool busy = false;   // in mutar_feed or mutar_finish: a call from its own sink is refused
};

namespace {

mutar_status fromfault(runfault f) {
  switch (f) {
    case runok:
      return MUTAR_OK;
    case runreadfailed:
      return MUTAR_READFAILED;
    case runwritefailed:
      return MUTAR_WRITEFAILED;
    case runbadescape:
      return MUTAR_BADESCAPE;
    case runoldunread:
      return MUTAR_READFAILED;
    case runnewunread:
      return MUTAR_READFAILED;
    default:
      return MUTAR_NOMEMORY;
  }
}

const unsigned allflags =
    MUTAR_START | MUTAR_END | MUTAR_LINES | MUTAR_CAP | MUTAR_CYCLELIMIT | MUTAR_COUNTCYCLES;

engineopts engineoptsof(const mutar_options* p) {
  engineopts e;
  if (!p) return e;
  e.startON = p->flags & MUTAR_START;
  e.startpos = p->start;
  e.endON = p->flags & MUTAR_END;
  e.endpos = p->end;
  e.linesON = p->flags & MUTAR_LINES;
  e.limitON = p->flags & MUTAR_CAP;
  e.maxreps = p->cap;
  e.cyclelimitON = p->flags & MUTAR_CYCLELIMIT;
  e.maxcycles = p->cycles;
  // The limit is on the count.
  e.countcyclesON = p->flags & (MUTAR_COUNTCYCLES | MUTAR_CYCLELIMIT);
  if (p->threads == 1)
    e.splitON = false;
  else
    e.split.threads = p->threads;
  return e;
}

void countersof(const runstats& st, mutar_counters* c) {
  if (c)
    *c = {st.bytesread, st.byteswritten, st.linesread, st.lineswritten, st.numreps, st.numcycles};
}

// A pattern-file image as the list's own reader reads it. Under the DOS
// rules that is as a text file reads: CR bytes dropped, the end at the
// first 0x1A byte, lines of at most strsize - 1 bytes with their newline,
// a longer one in pieces that count as lines, a last piece without a
// newline no line. Otherwise the image is its bytes, each line ending at a
// LF, which takes a CR right before it along, and the last one needing no
// line end. The lines are counted here for the notes, and their escapes
// tried here so that a failure can say where it is, however the list
// translates them (a long list's replacements only when a match first
// uses them).
struct textimage {
  std::string text;
  uint64_t lines = 0;
};

// Fills bad (but for newfile) for line number img.lines + 1, [from, end)
// of raw.
void badline(const unsigned char* raw, size_t from, size_t end, const textimage& img,
             mutar_badline& bad) {
  bad.line = img.lines + 1;
  bad.text = reinterpret_cast<const char*>(raw + from);
  bad.len = end - from;
}

// Reads raw into img; with escapesON, tries the escapes of the first
// checked lines and stops at the first that fails, with bad filled but for
// newfile.
bool readimage(const unsigned char* raw, size_t n, const filerules& rules, uint64_t checked,
               textimage& img, mutar_badline& bad) {
  std::string scratch;
  if (!rules.dosON) {
    img.text.assign(reinterpret_cast<const char*>(raw), n);
    for (size_t from = 0; from < n; img.lines++) {
      const void* lf = memchr(raw + from, '\n', n - from);
      size_t end = lf ? size_t(static_cast<const unsigned char*>(lf) - raw) : n;
      size_t next = lf ? end + 1 : n;
      if (lf && end > from && raw[end - 1] == '\r') end--;
      std::string_view pat(img.text.data() + from, end - from);
      if (rules.escapesON && img.lines < checked && unescape(pat, scratch).fault != runok) {
        badline(raw, from, end, img, bad);
        return false;
      }
      from = next;
    }
    return true;
  }
  const size_t limit = rules.strsize - 1;
  img.text.reserve(n);
  size_t start = 0;    // where the current line starts in img.text
  size_t rawfrom = 0;  // and in raw
  for (size_t i = 0; i < n && raw[i] != 0x1a; i++) {
    if (raw[i] == '\r') continue;
    if (img.text.size() == start) rawfrom = i;
    img.text += char(raw[i]);
    if (raw[i] != '\n' && img.text.size() - start < limit) continue;
    // A line; its pattern is all of it but its last byte.
    std::string_view pat(img.text.data() + start, img.text.size() - start - 1);
    if (rules.escapesON && img.lines < checked && unescape(pat, scratch).fault != runok) {
      size_t end = i;
      while (end > rawfrom && raw[end - 1] == '\r') end--;
      badline(raw, rawfrom, end, img, bad);
      return false;
    }
    img.lines++;
    start = img.text.size();
  }
  return true;
}

// A list of n pairs whose old patterns are all empty: it copies its input.
runstatus emptylist(size_t n, patternlist& l) {
  filerules rules;
  rules.escapesON = false;
  rules.bufpats = uint16_t(std::clamp<size_t>(n, 1, 65535));
  return imagelist(std::string(n, '\n'), nullptr, rules, l);
}

// Collects output in a buffer of malloc's, for mutar_free.
struct growbuffer {
  unsigned char* bytes = nullptr;
  size_t len = 0, cap = 0;
  bool nomemory = false;
};

int growwrite(void* context, const unsigned char* p, size_t n) {
  growbuffer& b = *static_cast<growbuffer*>(context);
  if (n > b.cap - b.len) {
    size_t cap = std::max(b.cap * 2, b.len + n);
    unsigned char* more = static_cast<unsigned char*>(realloc(b.bytes, cap));
    if (!more) {
      b.nomemory = true;
      return 1;
    }
    b.bytes = more;
    b.cap = cap;
  }
  memcpy(b.bytes + b.len, p, n);
  b.len += n;
  return 0;
}

bool csinkwrite(void* context, const unsigned char* p, size_t n) {
  const csink& c = *static_cast<const csink*>(context);
  return c.sink(c.context, p, n) == 0;
}

// The most that one feed of a stream hands the run at a time: the run takes
// a piece whole into its window.
const size_t feedblock = 1 << 20;

mutar_status newlist(const mutar_pair* pairs, size_t count, const searchparams* tuning,
                     mutar_list** list) {
  if (!list || (!pairs && count)) return MUTAR_BADARGUMENT;
  try {
    std::vector<patternpair> given(count);
    bool any = false;
    for (size_t i = 0; i < count; i++) {
      const mutar_pair& p = pairs[i];
      if ((!p.oldpat && p.oldlen) || (!p.newpat && p.newlen)) return MUTAR_BADARGUMENT;
      given[i].oldpat = {static_cast<const char*>(p.oldpat), p.oldlen};
      given[i].newpat = {static_cast<const char*>(p.newpat), p.newlen};
      any = any || p.oldlen > 0;
    }
    auto l = std::make_unique<mutar_list>();
    l->pairs = count;
    runstatus s = any ? makelist(given, l->list, tuning) : emptylist(count, l->list);
    if (s.fault != runok) return fromfault(s.fault);
    *list = l.release();
    return MUTAR_OK;
  } catch (const std::bad_alloc&) {
    return MUTAR_NOMEMORY;
  } catch (const std::length_error&) {  // a count past what a vector can hold
    return MUTAR_NOMEMORY;
  }
}

}  // namespace

mutar_status tunedlist(const mutar_pair* pairs, size_t count, const searchparams& prm,
                       mutar_list** list) {
  return newlist(pairs, count, &prm, list);
}

extern "C" {

const char* mutar_statustext(mutar_status status) {
  switch (status) {
    case MUTAR_OK:
      return faulttext(runok);
    case MUTAR_NOMEMORY:
      return faulttext(runnomemory);
    case MUTAR_BADESCAPE:
      return faulttext(runbadescape);
    case MUTAR_BADARGUMENT:
      return "a null pointer or a value out of range";
    case MUTAR_OPENINPUT:
      return "the input file could not be opened";
    case MUTAR_OPENOUTPUT:
      return "the output file could not be created";
    case MUTAR_READFAILED:
      return faulttext(runreadfailed);
    case MUTAR_WRITEFAILED:
      return faulttext(runwritefailed);
    case MUTAR_SAMEFILE:
      return "the output file is the input file";
    case MUTAR_STREAMENDED:
      return "the stream has ended";
  }
  return "an unknown status";
}

const char* mutar_version(void) { return MUTAR_VERSION; }

mutar_status mutar_newlist(const mutar_pair* pairs, size_t count, mutar_list** list) {
  return newlist(pairs, count, nullptr, list);
}

mutar_status mutar_listfromfiles(const void* oldimage, size_t oldlen, const void* newimage,
                                 size_t newlen, unsigned flags, uint32_t linesize,
                                 mutar_list** list, mutar_badline* bad) {
  if (!list || (!oldimage && oldlen) || (!newimage && newlen) ||
      (flags & ~(MUTAR_LITERAL | MUTAR_DOS)) || linesize == 1 || linesize == 2)
    return MUTAR_BADARGUMENT;
  try {
    filerules rules;
    rules.escapesON = !(flags & MUTAR_LITERAL);
    rules.dosON = flags & MUTAR_DOS;
    if (linesize) rules.strsize = linesize;
    // Built for runs without a threshold; the first run with one adds what
    // it needs.
    rules.depthsON = false;
    textimage olds, news;
    mutar_badline where{};
    bool ok = readimage(static_cast<const unsigned char*>(oldimage), oldlen, rules, UINT64_MAX,
                        olds, where);
    if (ok && newimage) {
      where.newfile = 1;
      ok = readimage(static_cast<const unsigned char*>(newimage), newlen, rules, olds.lines, news,
                     where);
    }
    if (!ok) {
      if (bad) *bad = where;
      return MUTAR_BADESCAPE;
    }
    // Every line of a list held in memory is translated at once (those
    // past the old lines never are), unless it has more lines than the
    // tables can count: then each run translates a replacement when a
    // match first uses it.
    rules.bufpats = uint16_t(std::clamp<uint64_t>(olds.lines, 1, 65535));
    auto l = std::make_unique<mutar_list>();
    l->pairs = size_t(olds.lines);
    std::string_view newtext(news.text);
    runstatus s = imagelist(olds.text, newimage ? &newtext : nullptr, rules, l->list);
    if (s.fault != runok) return fromfault(s.fault);
    *list = l.release();
    return MUTAR_OK;
  } catch (const std::bad_alloc&) {
    return MUTAR_NOMEMORY;
  }
}

void mutar_notes(const mutar_list* list, mutar_listnotes* notes) {
  if (!list || !notes) return;
  const listnotes& n = notesof(list->list);
  *notes = {list->pairs,     longestof(list->list), n.shadowcount, n.oldtailunused,
            n.newtailunused, n.oldcutline,          n.newcutline};
}

size_t mutar_shadowed(const mutar_list* list, mutar_shadow* shadows, size_t max) {
  if (!list || !shadows) return 0;
  const listnotes& n = notesof(list->list);
  size_t k = std::min(max, n.shadowed.size());
  for (size_t i = 0; i < k; i++) shadows[i] = {n.shadowed[i].line, n.shadowed[i].by};
  return k;
}

void mutar_freelist(mutar_list* list) { delete list; }

mutar_status mutar_replaceto(const mutar_list* list, const void* input, size_t len,
                             const mutar_options* options, mutar_sink sink, void* context,
                             mutar_counters* counters) {
  if (!list || !sink || (!input && len) || (options && (options->flags & ~allflags)))
    return MUTAR_BADARGUMENT;
  memoryinput m{static_cast<const unsigned char*>(input), len};
  csink out{sink, context};
  runstats st;
  runstatus s;
  try {
    s = runlist(list->list, memorysource(m), {&out, csinkwrite}, engineoptsof(options), st);
  } catch (const std::bad_alloc&) {
    s = {runnomemory};
  }
  if (s.fault != runok) return fromfault(s.fault);
  countersof(st, counters);
  return MUTAR_OK;
}

mutar_status mutar_replace(const mutar_list* list, const void* input, size_t len,
                           const mutar_options* options, unsigned char** output, size_t* outlen,
                           mutar_counters* counters) {
  if (!output || !outlen) return MUTAR_BADARGUMENT;
  growbuffer b;
  b.cap = len + len / 16 + 64;
  b.bytes = static_cast<unsigned char*>(malloc(b.cap));
  if (!b.bytes) return MUTAR_NOMEMORY;
  mutar_status s = mutar_replaceto(list, input, len, options, growwrite, &b, counters);
  if (s != MUTAR_OK) {
    free(b.bytes);
    return b.nomemory ? MUTAR_NOMEMORY : s;
  }
  *output = b.bytes;
  *outlen = b.len;
  return MUTAR_OK;
}

void mutar_free(void* buffer) { free(buffer); }

mutar_status mutar_replacefile(const mutar_list* list, const char* inpath, const char* outpath,
                               const mutar_options* options, mutar_counters* counters) {
  if (!list || !inpath || !outpath || (options && (options->flags & ~allflags)))
    return MUTAR_BADARGUMENT;
  int in = fdopenread(inpath);
  if (in < 0) return MUTAR_OPENINPUT;
  // Refused before the output is touched: emptying it would empty the input.
  if (fdsamefile(in, outpath)) {
    fdclose(in);
    return MUTAR_SAMEFILE;
  }
  int out = fdcreate(outpath);
  if (out < 0) {
    fdclose(in);
    return MUTAR_OPENOUTPUT;
  }
  descriptorinput d{in};
  runstats st;
  runstatus s;
  try {
    s = runlist(list->list, descriptorsource(d), descriptorsink(out), engineoptsof(options), st);
  } catch (const std::bad_alloc&) {
    s = {runnomemory};
  }
  fdclose(in);
  if (!fdclose(out) && s.fault == runok) s = {runwritefailed};
  if (s.fault != runok) return fromfault(s.fault);
  countersof(st, counters);
  return MUTAR_OK;
}

mutar_status mutar_newstream(const mutar_list* list, const mutar_options* options, mutar_sink sink,
                             void* context, mutar_stream** stream) {
  if (!list || !sink || !stream || (options && (options->flags & ~allflags)))
    return MUTAR_BADARGUMENT;
  try {
    auto s = std::make_unique<mutar_stream>(mutar_stream{{sink, context}});
    s->run = pushstart(list->list, {&s->out, csinkwrite}, engineoptsof(options));
    *stream = s.release();
    return MUTAR_OK;
  } catch (const std::bad_alloc&) {
    return MUTAR_NOMEMORY;
  }
}

mutar_status mutar_feed(mutar_stream* stream, const void* bytes, size_t len) {
  if (!stream || (!bytes && len) || stream->busy) return MUTAR_BADARGUMENT;
  if (stream->ended) return MUTAR_STREAMENDED;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  stream->busy = true;
  for (size_t at = 0; at < len; at += feedblock) {
    runstatus s = pushfeed(*stream->run, p + at, std::min(feedblock, len - at));
    if (s.fault != runok) {
      stream->ended = true;
      stream->busy = false;
      return fromfault(s.fault);
    }
  }
  stream->busy = false;
  return MUTAR_OK;
}

mutar_status mutar_finish(mutar_stream* stream) {
  if (!stream || stream->busy) return MUTAR_BADARGUMENT;
  if (stream->ended) return MUTAR_STREAMENDED;
  stream->ended = true;
  stream->busy = true;
  mutar_status s = fromfault(pushfinish(*stream->run, stream->st).fault);
  stream->busy = false;
  return s;
}

void mutar_streamcounters(const mutar_stream* stream, mutar_counters* counters) {
  if (!stream) return;
  countersof(stream->st, counters);
}

void mutar_freestream(mutar_stream* stream) { delete stream; }

}  // extern "C"
