/* The C interface of the mutar library: exact multi-pattern replacement of
 * byte strings, leftmost first and non-overlapping, the first pattern of
 * the list winning where several match at one position, replacements never
 * rescanned. The same engines, rules and results as the mutarm program.
 *
 * C99, and usable from C++. Link with -lmutar (pkg-config mutar, or the
 * CMake package mutar, target mutar::mutar).
 *
 * Guarantees, for every function below:
 * - No global state. A list is immutable once built: any number of streams
 *   and calls may use one list at once, on any threads. A stream belongs to
 *   one thread at a time: calls on one stream must not overlap.
 * - Nothing is kept of what a caller passes in: pattern bytes and images
 *   are copied into the list; input bytes are read during the call only.
 * - Every failure is a status; nothing prints, nothing ends the process.
 *   A function that fails leaves its output arguments untouched but for
 *   those it names, and holds no memory of the failed call.
 * - Memory is taken at set-up (the list, the stream) and for the output of
 *   mutar_replace; a stream's memory does not grow with its input. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every outcome. mutar_statustext gives each its text. */
typedef enum mutar_status {
  MUTAR_OK = 0,
  MUTAR_NOMEMORY = 1,    /* an allocation failed */
  MUTAR_BADESCAPE = 2,   /* an illegal escape in a pattern line */
  MUTAR_BADARGUMENT = 3, /* a null pointer where one is needed, or a value out of range */
  MUTAR_OPENINPUT = 4,   /* the input file could not be opened */
  MUTAR_OPENOUTPUT = 5,  /* the output file could not be created */
  MUTAR_READFAILED = 6,  /* reading the input failed */
  MUTAR_WRITEFAILED = 7, /* writing the output failed, or the sink refused it */
  MUTAR_SAMEFILE = 8,    /* the output file is the input file */
  MUTAR_STREAMENDED = 9  /* the stream was finished, or failed before */
} mutar_status;

/* The library's text for a status, in English, without a line end: static,
 * never null (an unknown value has a text too). */
const char* mutar_statustext(mutar_status status);

/* The library's version as "MAJOR.MINOR.PATCH", static. The major number
 * is the one in the shared library's soname. */
const char* mutar_version(void);

/* ---------------------------------------------------------------- lists */

/* A pattern list: old patterns in priority order, each with its
 * replacement. Opaque; built once, then only read. */
typedef struct mutar_list mutar_list;

/* One old pattern and its replacement, as counted bytes: a NUL is a byte
 * like any other. An empty old pattern never matches (it keeps its place
 * in the list); newpat may be null when newlen is 0: a match is removed. */
typedef struct mutar_pair {
  const void* oldpat;
  size_t oldlen;
  const void* newpat;
  size_t newlen;
} mutar_pair;

/* Builds a list from count pairs, the first the most important. Sets
 * *list, which mutar_freelist releases. MUTAR_NOMEMORY (a count too large
 * to hold included), or
 * MUTAR_BADARGUMENT for a null list, a null pairs with a count, or a null
 * pattern with a length. */
mutar_status mutar_newlist(const mutar_pair* pairs, size_t count, mutar_list** list);

/* Flags of mutar_listfromfiles. */
#define MUTAR_LITERAL 1u /* lines taken byte for byte, without escapes */
#define MUTAR_DOS 2u     /* the DOS rules, as mutarm's under MUTAR_COMPAT=dos */

/* Where mutar_listfromfiles found an illegal escape: the first one of the
 * old image, else the first of the new image's lines that pair. */
typedef struct mutar_badline {
  int newfile;      /* 0: in the old-pattern image; 1: in the new one */
  uint64_t line;    /* its line number, from 1 (under MUTAR_DOS a piece of a cut line
                       counts as one) */
  const char* text; /* the line as it stands in the caller's image */
  size_t len;       /* its length, without the line end and a CR before it (under
                       MUTAR_DOS every CR before it) */
} mutar_badline;

/* Builds a list from the images (the whole bytes) of two pattern files
 * by the rules of the mutarm program: one pattern per line, line n of the
 * new image replacing line n of the old; a missing (newimage null) or short
 * new image, or an empty line in it, removes the matches; an empty old line
 * is skipped but keeps its number; a line ends at a LF, and a CR right
 * before it goes with it; every other byte belongs to the line; a last line
 * without a line end is a line too; no line is cut, whatever linesize says;
 * the escapes of the programs unless flags holds MUTAR_LITERAL. With
 * MUTAR_DOS the images are read as text files instead (CR bytes dropped, a
 * 0x1A byte ends the file), a last line without a line end is not used, and
 * a line of more than linesize - 2 bytes comes in pieces of linesize - 1
 * bytes, each a line of its own whose last byte goes as a line end would
 * (linesize 0: the programs' default, 1000). Every old line and every new
 * line that pairs with one is translated here.
 * Sets *list. MUTAR_BADESCAPE, with *bad filled when bad is not null;
 * MUTAR_NOMEMORY; MUTAR_BADARGUMENT for a null list or image with a
 * length, an unknown flag, or a linesize of 1 or 2. */
mutar_status mutar_listfromfiles(const void* oldimage, size_t oldlen, const void* newimage,
                                 size_t newlen, unsigned flags, uint32_t linesize,
                                 mutar_list** list, mutar_badline* bad);

/* What building a list found: the same findings as the warnings of the
 * mutarm program. */
typedef struct mutar_listnotes {
  size_t pairs;        /* old patterns, empty ones included */
  size_t longest;      /* length of the longest old pattern, at least 1 */
  uint64_t shadowed;   /* old patterns that never match: an earlier one begins them */
  int oldtailunused;   /* MUTAR_DOS: the old image ends in a line without a line end,
                          not used */
  int newtailunused;   /* the same for the new image */
  uint64_t oldcutline; /* MUTAR_DOS: the first old line cut into pieces, 0 for none */
  uint64_t newcutline; /* the first new line cut, among those that pair; 0 for none */
} mutar_listnotes;

/* Fills *notes; does nothing when list or notes is null. */
void mutar_notes(const mutar_list* list, mutar_listnotes* notes);

/* An old pattern that never matches, and the earlier one that begins it:
 * indexes from 0 in list order (a pattern file's line number less 1). */
typedef struct mutar_shadow {
  uint64_t index;
  uint64_t by;
} mutar_shadow;

/* The first shadowed patterns kept by the list, by index. */
#define MUTAR_SHADOWSKEPT 5

/* Copies the first shadowed patterns (at most MUTAR_SHADOWSKEPT, and at
 * most max) into shadows and returns how many it copied;
 * mutar_listnotes.shadowed counts them all. 0 when list or shadows is null. */
size_t mutar_shadowed(const mutar_list* list, mutar_shadow* shadows, size_t max);

/* Releases a list; null is allowed. No stream of it may be left. */
void mutar_freelist(mutar_list* list);

/* -------------------------------------------------------------- options */

/* The run options of the programs that make sense here, in a record whose
 * zero value means none of them. */
#define MUTAR_START 1u        /* /s#: replace only from byte (or line) start on */
#define MUTAR_END 2u          /* /e#: replace only up to byte (or line) end */
#define MUTAR_LINES 4u        /* /S#, /E#: start and end count lines */
#define MUTAR_CAP 8u          /* /n#: replace at most cap matches */
#define MUTAR_CYCLELIMIT 16u  /* /N#: stop scanning after cycles scans of the list */
#define MUTAR_COUNTCYCLES 32u /* count the scans (numcycles) */

typedef struct mutar_options {
  unsigned flags;
  uint64_t start;
  uint64_t end;
  uint64_t cap;
  uint64_t cycles;
  /* Threads of mutar_replace and mutar_replacefile: 0 for one per
   * processor the process may use, 1 for one pass on the calling thread.
   * Streams run on the calling thread. */
  unsigned threads;
} mutar_options;

/* The counters of one run, as the programs' run report gives them. */
typedef struct mutar_counters {
  uint64_t bytesread;    /* input bytes, look-ahead included */
  uint64_t byteswritten; /* output bytes, replacements included */
  uint64_t linesread;    /* 1 once a byte was read, plus one per newline read */
  uint64_t lineswritten; /* 1 once a byte was read, plus one per newline written */
  uint64_t numreps;      /* matches replaced or removed */
  uint64_t numcycles;    /* scans of the list, with MUTAR_COUNTCYCLES or the limit; else 0 */
} mutar_counters;

/* ------------------------------------------------------ one-call runs */

/* Replaces within len bytes at input (null allowed when len is 0) into a
 * buffer the library allocates, on every processor as the programs do when
 * the options allow (no bound, cap or cycle limit; options->threads): sets
 * *output (never null, even for no bytes) and *outlen; mutar_free releases
 * it. options may be null (none); counters, when not null, receives the
 * run's. MUTAR_NOMEMORY or MUTAR_BADARGUMENT, with *output untouched. */
mutar_status mutar_replace(const mutar_list* list, const void* input, size_t len,
                           const mutar_options* options, unsigned char** output, size_t* outlen,
                           mutar_counters* counters);

/* Releases a buffer of mutar_replace; null is allowed. */
void mutar_free(void* buffer);

/* Takes output bytes, in order: returns 0 to go on, anything else to fail
 * the run with MUTAR_WRITEFAILED. Bytes are valid during the call only. */
typedef int (*mutar_sink)(void* context, const unsigned char* bytes, size_t len);

/* mutar_replace into a sink instead of a buffer: the sink takes the output
 * in order, one call at a time, on the calling thread or on one of the
 * run's threads. MUTAR_WRITEFAILED when the sink refuses, MUTAR_NOMEMORY
 * or MUTAR_BADARGUMENT; counters is set only on success. */
mutar_status mutar_replaceto(const mutar_list* list, const void* input, size_t len,
                             const mutar_options* options, mutar_sink sink, void* context,
                             mutar_counters* counters);

/* Replaces from the file inpath into the file outpath, which is created or
 * emptied, on every processor as the programs do when the options allow
 * (no bound, cap or cycle limit; options->threads). MUTAR_OPENINPUT (also
 * for a folder; outpath is not touched), MUTAR_OPENOUTPUT, MUTAR_SAMEFILE (nothing written), MUTAR_READFAILED,
 * MUTAR_WRITEFAILED (outpath holds what was written before), MUTAR_NOMEMORY,
 * MUTAR_BADARGUMENT. */
mutar_status mutar_replacefile(const mutar_list* list, const char* inpath, const char* outpath,
                               const mutar_options* options, mutar_counters* counters);

/* -------------------------------------------------------------- streams */

/* A run over input that arrives in pieces. Opaque. */
typedef struct mutar_stream mutar_stream;

/* Starts a stream over list, of which it keeps what it needs (the list
 * may be freed before the stream); options may be null. The sink is called
 * only from mutar_feed and mutar_finish, on their thread.
 * Sets *stream. MUTAR_NOMEMORY or MUTAR_BADARGUMENT. */
mutar_status mutar_newstream(const mutar_list* list, const mutar_options* options, mutar_sink sink,
                             void* context, mutar_stream** stream);

/* Takes the next len bytes of input (any len, 0 included), and hands the
 * sink the output that they decide; the bytes that a longer match could
 * still need wait for the next piece. The output of all pieces is the
 * output of mutar_replace on the whole input, whatever the pieces; a large
 * piece is taken a block at a time, so that a stream's memory stays the
 * same whatever its pieces.
 * MUTAR_WRITEFAILED, MUTAR_NOMEMORY, or MUTAR_STREAMENDED after
 * mutar_finish or a failure: a failed stream takes nothing more.
 * MUTAR_BADARGUMENT, the stream untouched, for a call from the stream's
 * own sink (which must not free the stream either). */
mutar_status mutar_feed(mutar_stream* stream, const void* bytes, size_t len);

/* Ends the input and hands the sink the rest of the output. Any status of
 * mutar_feed. */
mutar_status mutar_finish(mutar_stream* stream);

/* The counters of the run, set by mutar_finish (all 0 before it). Does
 * nothing when stream or counters is null. */
void mutar_streamcounters(const mutar_stream* stream, mutar_counters* counters);

/* Releases a stream, finished or not; null is allowed. */
void mutar_freestream(mutar_stream* stream);

#ifdef __cplusplus
}
#endif
