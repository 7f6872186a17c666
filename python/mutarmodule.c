/* The Python module mutar over the library's C interface: bytes in, bytes
 * out. Every call into the engines runs with the GIL released; what the
 * engines hand out while it is released goes into memory of the module's
 * own, never into Python objects. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <structmember.h>

#include "mutar/mutar.h"

/* Python calls become calls of the mutar C interface here, and its statuses become exceptions. A
   Replacer owns one mutar_list, built from pairs or from two pattern-file images; replacements
   within memory, from file to file and through a Stream use that list. Inputs are held as
   Py_buffer views or copied names while the GIL is released, and output comes back through sinks
   that append to raw memory, turned into bytes objects once the GIL is held again. A Stream keeps
   a reference to its Replacer, so the list outlives the stream. PyInit_mutar must have filled the
   static types and mutarerror before anything else runs. */
static PyObject* mutarerror;
/* All zero until PyInit_mutar fills it from countersdesc; a null tp_name is how that function
   knows it has not been filled yet. */
static PyTypeObject counterstype;

/* ------------------------------------------------------------- errors */

/* Raises mutar.Error with the library's text for s, its status in
 * .status; MemoryError for MUTAR_NOMEMORY. Returns NULL. */
static PyObject* raisestatus(mutar_status s) {
  if (s == MUTAR_NOMEMORY) return PyErr_NoMemory();
  /* The exception is built as an object first, so that .status can be attached before it is
     raised. PyErr_SetObject takes references of its own, hence the release of e afterwards. */
  PyObject* e = PyObject_CallFunction(mutarerror, "s", mutar_statustext(s));
  if (!e) return NULL;
  PyObject* code = PyLong_FromLong((long)s);
  if (code) PyObject_SetAttrString(e, "status", code);
  Py_XDECREF(code);
  PyErr_SetObject(mutarerror, e);
  Py_DECREF(e);
  return NULL;
}

/* mutar.Error for an illegal escape: the programs' message, the line as
 * written, and where it is (.newfile, .line). */
static PyObject* raisebadline(const mutar_badline* bad) {
  /* The line goes into the exception twice: as bytes in .text, exactly as written, and decoded in
     the message. Latin-1 gives each byte one character, so no byte of a pattern file can make the
     decoding fail. */
  PyObject* text = PyBytes_FromStringAndSize(bad->text, (Py_ssize_t)bad->len);
  if (!text) return NULL;
  PyObject* shown = PyUnicode_DecodeLatin1(bad->text, (Py_ssize_t)bad->len, NULL);
  if (!shown) {
    Py_DECREF(text);
    return NULL;
  }
  /* "N" hands the message's reference over to the call. If the message could not be built, its
     NULL makes the call fail with the error already set, and e is NULL. */
  PyObject* e = PyObject_CallFunction(
      mutarerror, "N",
      PyUnicode_FromFormat("%s: %U (line %llu of the %s pattern file)",
                           mutar_statustext(MUTAR_BADESCAPE), shown, (unsigned long long)bad->line,
                           bad->newfile ? "new" : "old"));
  Py_DECREF(shown);
  if (e) {
    PyObject* code = PyLong_FromLong((long)MUTAR_BADESCAPE);
    PyObject* line = PyLong_FromUnsignedLongLong(bad->line);
    PyObject_SetAttrString(e, "status", code);
    PyObject_SetAttrString(e, "line", line);
    PyObject_SetAttrString(e, "newfile", bad->newfile ? Py_True : Py_False);
    PyObject_SetAttrString(e, "text", text);
    Py_XDECREF(code);
    Py_XDECREF(line);
    PyErr_SetObject(mutarerror, e);
    Py_DECREF(e);
  }
  Py_DECREF(text);
  return NULL;
}

/* ------------------------------------------------------------- inputs */

/* A read-only view of a bytes-like object; a str is refused. */
static int bytesview(PyObject* o, Py_buffer* view, const char* what) {
  /* Checked before the buffer test, which a str would fail too, so that the caller is told to
     encode it. After a return of 0 the view is the caller's to release; after -1 there is nothing
     to release. */
  if (PyUnicode_Check(o)) {
    PyErr_Format(PyExc_TypeError,
                 "%s must be bytes-like (bytes, bytearray, memoryview), not str: "
                 "encode it first, for example with .encode()",
                 what);
    return -1;
  }
  if (!PyObject_CheckBuffer(o)) {
    PyErr_Format(PyExc_TypeError,
                 "%s must be bytes-like (bytes, bytearray, memoryview), not %.100s", what,
                 Py_TYPE(o)->tp_name);
    return -1;
  }
  /* A buffer whose bytes are not in one piece was refused as no buffer. */
  if (PyObject_GetBuffer(o, view, PyBUF_SIMPLE) < 0) {
    PyErr_Format(PyExc_BufferError,
                 "%s must be contiguous bytes, and this %.100s is not: copy it first, for "
                 "example with bytes()",
                 what, Py_TYPE(o)->tp_name);
    return -1;
  }
  return 0;
}

/* Reads the whole file at path (str, bytes or os.PathLike) into a buffer
 * from PyMem_Malloc. */
static int readwhole(PyObject* path, char** bytes, size_t* len) {
  PyObject* name = NULL;
  /* Encodes a str with the file system encoding and refuses a name with a null byte in it, raising
     the exception itself. */
  if (!PyUnicode_FSConverter(path, &name)) return -1;
  FILE* f = fopen(PyBytes_AS_STRING(name), "rb");
  if (!f) {
    /* Raised before name is released, because freeing memory could change errno. */
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    Py_DECREF(name);
    return -1;
  }
  Py_DECREF(name);
  size_t cap = 1 << 16, n = 0;
  char* buf = PyMem_Malloc(cap);
  while (buf) {
    /* A short read means the end of the file or an error, told apart by ferror below. A full
       buffer says neither, so it is doubled and read again: a file of exactly 65536 bytes grows
       the buffer to 131072, and the next read of 0 bytes ends the loop. */
    size_t got = fread(buf + n, 1, cap - n, f);
    n += got;
    if (n < cap) break;
    char* more = PyMem_Realloc(buf, cap * 2);
    /* PyMem_Realloc leaves the old block alone when it fails, so it is freed here; the NULL then
       put into buf ends the loop and is reported after the file is closed. */
    if (!more) PyMem_Free(buf);
    buf = more;
    cap *= 2;
  }
  int failed = ferror(f);
  fclose(f);
  if (!buf) {
    PyErr_NoMemory();
    return -1;
  }
  if (failed) {
    PyMem_Free(buf);
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return -1;
  }
  *bytes = buf;
  *len = n;
  return 0;
}

/* One optional bound: None leaves it off; an int sets it and its flag. */
static int optbound(PyObject* o, unsigned flag, uint64_t* value, unsigned* flags,
                    const char* name) {
  /* None leaves the flag clear, which is not the same as 0: start=None sets nothing, while start=0
     sets MUTAR_START with the value 0. */
  if (!o || o == Py_None) return 0;
  if (!PyLong_Check(o)) {
    PyErr_Format(PyExc_TypeError, "%s must be an int or None", name);
    return -1;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(o);
  /* The error value equals 2**64 - 1, a legal bound, so only PyErr_Occurred tells them apart.
     Negative and larger ints raise OverflowError, which is replaced by a ValueError that names the
     argument. */
  if (v == (unsigned long long)-1 && PyErr_Occurred()) {
    PyErr_Format(PyExc_ValueError, "%s must be from 0 to 2**64 - 1", name);
    return -1;
  }
  *value = v;
  *flags |= flag;
  return 0;
}

/* A count that a C unsigned holds: threads, linesize. An absent one is
 * left alone. */
static int uintarg(PyObject* o, unsigned* value, const char* name) {
  /* Unlike optbound, only an argument that was not passed is left alone; an explicit None fails
     the int check below. */
  if (!o) return 0;
  if (!PyLong_Check(o)) {
    PyErr_Format(PyExc_TypeError, "%s must be an int", name);
    return -1;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(o);
  /* The value is read at 64 bits and compared before it is narrowed: with a 32-bit unsigned,
     4294967296 is refused instead of turning into 0. */
  if ((v == (unsigned long long)-1 && PyErr_Occurred()) || v > UINT_MAX) {
    PyErr_Format(PyExc_ValueError, "%s must be from 0 to %u", name, UINT_MAX);
    return -1;
  }
  *value = (unsigned)v;
  return 0;
}

/* The run options, from keyword arguments the calls share. */
static int runoptions(mutar_options* o, PyObject* start, PyObject* end, int lines, PyObject* cap,
                      PyObject* cycles, int countcycles) {
  /* Clears the whole struct, threads included, so a caller that takes a threads argument must
     store it after this call. */
  memset(o, 0, sizeof *o);
  if (optbound(start, MUTAR_START, &o->start, &o->flags, "start") < 0 ||
      optbound(end, MUTAR_END, &o->end, &o->flags, "end") < 0 ||
      optbound(cap, MUTAR_CAP, &o->cap, &o->flags, "cap") < 0 ||
      optbound(cycles, MUTAR_CYCLELIMIT, &o->cycles, &o->flags, "cycles") < 0)
    return -1;
  if (lines) o->flags |= MUTAR_LINES;
  if (countcycles) o->flags |= MUTAR_COUNTCYCLES;
  return 0;
}

/* These macros are one list in several forms: the names, the format letters and the addresses in
   RUNARGS must keep the same order. "O" fills a PyObject pointer and "p" an int, so a letter out
   of step with its address would write the wrong type. RUNDECLS declares the variables that
   RUNARGS and RUNOPTS name. */
#define RUNKWLIST "start", "end", "lines", "cap", "cycles", "count_cycles"
#define RUNFORMAT "OOpOOp"
#define RUNDECLS                                                    \
  PyObject *start = NULL, *end = NULL, *cap = NULL, *cycles = NULL; \
  int lines = 0, countcycles = 0;                                   \
  mutar_options opts
#define RUNARGS &start, &end, &lines, &cap, &cycles, &countcycles
#define RUNOPTS runoptions(&opts, start, end, lines, cap, cycles, countcycles)

/* The values stand in the order of counterfields, to which they are matched by position alone. A
   counter added here must also be added there, in the loop's limit and in the count in
   countersdesc. */
static PyObject* newcounters(const mutar_counters* c) {
  PyObject* r = PyStructSequence_New(&counterstype);
  if (!r) return NULL;
  const uint64_t v[] = {c->bytesread,    c->byteswritten, c->linesread,
                        c->lineswritten, c->numreps,      c->numcycles};
  for (Py_ssize_t i = 0; i < 6; i++) {
    PyObject* n = PyLong_FromUnsignedLongLong(v[i]);
    if (!n) {
      Py_DECREF(r);
      return NULL;
    }
    /* Takes over the reference to n, so only r has to be released when a later item fails. */
    PyStructSequence_SET_ITEM(r, i, n);
  }
  return r;
}

/* ----------------------------------------------------------- Replacer */

typedef struct {
  /* Owned by the object: set once by wraplist, freed by replacerdealloc and never replaced
     between. */
  PyObject_HEAD mutar_list* list;
} replacerobject;

static PyTypeObject replacertype;
/* A tentative definition, completed below with its initializer. replacerstream needs the type's
   address before the table of its methods can be written. */
static PyTypeObject streamtype;

/* Takes over list whatever happens: it ends up in the new object, or is freed when no object can
   be made. */
static PyObject* wraplist(PyTypeObject* type, mutar_list* list) {
  replacerobject* r = (replacerobject*)type->tp_alloc(type, 0);
  if (!r) {
    mutar_freelist(list);
    return NULL;
  }
  r->list = list;
  return (PyObject*)r;
}

/* Replacer(pairs): pairs of bytes-like objects, the first the most
 * important; a new pattern of None removes the match. */
static PyObject* replacernew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  static char* kwlist[] = {"pairs", NULL};
  PyObject* pairsarg;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:Replacer", kwlist, &pairsarg)) return NULL;
  /* These are iterable too, and would otherwise fail later with a misleading message about their
     first item, such as an int from a bytes object. */
  if (PyUnicode_Check(pairsarg) || PyBytes_Check(pairsarg) || PyByteArray_Check(pairsarg)) {
    PyErr_SetString(PyExc_TypeError, "pairs must be an iterable of (old, new) pairs of bytes");
    return NULL;
  }
  /* Gives back a list or tuple itself and copies any other iterable into a list. The items read
     from it are borrowed, so seq is held until the end. */
  PyObject* seq = PySequence_Fast(pairsarg, "pairs must be an iterable of (old, new) pairs");
  if (!seq) return NULL;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  /* Zeroed memory matters: a pair whose new pattern is None keeps newpat NULL and newlen 0. */
  mutar_pair* pairs = PyMem_Calloc(n ? (size_t)n : 1, sizeof *pairs);
  /* Room for two views per pair, packed without gaps, since None takes none. The pairs (a, b), (c,
     None), (d, e) use views 0 to 4 of 6 and leave held at 5. */
  Py_buffer* views = PyMem_Calloc(n ? 2 * (size_t)n : 1, sizeof *views);
  Py_ssize_t held = 0; /* views[0 .. held) are held */
  PyObject* result = NULL;
  if (!pairs || !views) {
    PyErr_NoMemory();
    goto done;
  }
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject* p = PySequence_Fast_GET_ITEM(seq, i);
    if (!PyTuple_Check(p) && !PyList_Check(p)) {
      PyErr_Format(PyExc_TypeError, "pair %zd must be a tuple (old, new), not %.100s", i,
                   Py_TYPE(p)->tp_name);
      goto done;
    }
    if (PySequence_Size(p) != 2) {
      PyErr_Format(PyExc_ValueError, "pair %zd must hold two items, old and new", i);
      goto done;
    }
    PyObject* old = PySequence_GetItem(p, 0);
    PyObject* new = PySequence_GetItem(p, 1);
    /* held moves only after a view was obtained, so a failure at any point leaves exactly the
       views before held to release. */
    int bad = !old || !new || bytesview(old, &views[held], "an old pattern") < 0;
    if (!bad) {
      pairs[i].oldpat = views[held].buf;
      pairs[i].oldlen = (size_t)views[held].len;
      held++;
    }
    if (!bad && new != Py_None) {
      bad = bytesview(new, &views[held], "a new pattern") < 0;
      if (!bad) {
        pairs[i].newpat = views[held].buf;
        pairs[i].newlen = (size_t)views[held].len;
        held++;
      }
    }
    /* The references can go at once: a view holds its own reference to the object whose bytes it
       shows. */
    Py_XDECREF(old);
    Py_XDECREF(new);
    if (bad) goto done;
  }
  mutar_list* list = NULL;
  /* The pairs point straight into the callers' buffers. The views stay held across the call, so
     another thread cannot resize a bytearray under it: Python refuses that while a view exists. */
  PyThreadState* ts = PyEval_SaveThread();
  mutar_status s = mutar_newlist(pairs, (size_t)n, &list);
  PyEval_RestoreThread(ts);
  if (s != MUTAR_OK)
    raisestatus(s);
  else
    result = wraplist(type, list);
done:
  /* Reached by success and failure alike, with the GIL held again, which releasing a buffer
     requires. */
  for (Py_ssize_t i = 0; i < held; i++) PyBuffer_Release(&views[i]);
  PyMem_Free(views);
  PyMem_Free(pairs);
  Py_DECREF(seq);
  return result;
}

/* Builds from two pattern-file images, the new one optional. */
static PyObject* fromimages(PyTypeObject* type, const char* old, size_t oldlen, const char* new,
                            size_t newlen, int literal, int dos, unsigned linesize) {
  mutar_list* list = NULL;
  mutar_badline bad;
  unsigned flags = (literal ? MUTAR_LITERAL : 0u) | (dos ? MUTAR_DOS : 0u);
  PyThreadState* ts = PyEval_SaveThread();
  mutar_status s = mutar_listfromfiles(old, oldlen, new, newlen, flags, linesize, &list, &bad);
  PyEval_RestoreThread(ts);
  /* bad is read for this status alone. raisebadline copies the line out of it here, while
     frompatterns still holds both images. */
  if (s == MUTAR_BADESCAPE) return raisebadline(&bad);
  if (s != MUTAR_OK) return raisestatus(s);
  return wraplist(type, list);
}

/* A pattern-file image: a view of a bytes-like object, or a file read
 * whole. */
typedef struct {
  /* Either view or read owns the bytes, never both: viewed says that the view does, and read is
     NULL in that case. bytes and len describe them the same way for both kinds. */
  Py_buffer view;
  int viewed;
  char* read;
  const char* bytes;
  size_t len;
} image;

static int getimage(PyObject* arg, int files, image* im, const char* what) {
  /* The zeros let dropimage run on either kind, as PyMem_Free ignores NULL. A getimage that fails
     leaves nothing to drop. */
  memset(im, 0, sizeof *im);
  if (files) {
    if (readwhole(arg, &im->read, &im->len) < 0) return -1;
    im->bytes = im->read;
    return 0;
  }
  if (bytesview(arg, &im->view, what) < 0) return -1;
  im->viewed = 1;
  im->bytes = im->view.buf;
  im->len = (size_t)im->view.len;
  return 0;
}

static void dropimage(image* im) {
  if (im->viewed) PyBuffer_Release(&im->view);
  PyMem_Free(im->read);
}

/* from_images and from_files: the same arguments, images given or the
 * names of files to read them from. */
static PyObject* frompatterns(PyObject* cls, PyObject* args, PyObject* kwds, int files) {
  static char* kwlist[] = {"old", "new", "literal", "linesize", "dos", NULL};
  PyObject *oldarg, *newarg = Py_None, *linesizearg = NULL;
  int literal = 0, dos = 0;
  unsigned linesize = 0;
  /* What follows the colon is the function name for error messages. Everything after "$" is
     keyword-only, and linesize stays 0 when it is not given. */
  if (!PyArg_ParseTupleAndKeywords(args, kwds, files ? "O|O$pOp:from_files" : "O|O$pOp:from_images",
                                   kwlist, &oldarg, &newarg, &literal, &linesizearg, &dos) ||
      uintarg(linesizearg, &linesize, "linesize") < 0)
    return NULL;
  image old, new;
  if (getimage(oldarg, files, &old, "the old image") < 0) return NULL;
  /* new stays uninitialized when there is no new image, so each use of it below, the release
     included, depends on hasnew. */
  int hasnew = newarg != Py_None;
  if (hasnew && getimage(newarg, files, &new, "the new image") < 0) {
    dropimage(&old);
    return NULL;
  }
  PyObject* r = fromimages((PyTypeObject*)cls, old.bytes, old.len, hasnew ? new.bytes : NULL,
                           hasnew ? new.len : 0, literal, dos, linesize);
  dropimage(&old);
  if (hasnew) dropimage(&new);
  return r;
}

static PyObject* replacerfromimages(PyObject* cls, PyObject* args, PyObject* kwds) {
  return frompatterns(cls, args, kwds, 0);
}

static PyObject* replacerfromfiles(PyObject* cls, PyObject* args, PyObject* kwds) {
  return frompatterns(cls, args, kwds, 1);
}

/* Runs only when no Stream made from this Replacer is left, since each holds a reference to it; no
   stream's list is freed here. */
static void replacerdealloc(replacerobject* r) {
  mutar_freelist(r->list);
  Py_TYPE(r)->tp_free((PyObject*)r);
}

/* Memory of the module's own that grows as bytes are appended while the
 * GIL is released: raw allocations only. Returns nonzero, with nomemory
 * set, when it cannot grow. */
typedef struct {
  unsigned char* bytes;
  /* len never exceeds cap, and the difference between them is the free room that rawappend relies
     on. */
  size_t len, cap;
  int nomemory;
} rawbuffer;

static int rawappend(rawbuffer* b, const unsigned char* p, size_t n) {
  /* Compares with the room left instead of adding len and n, a sum that could wrap. */
  if (n > b->cap - b->len) {
    /* Starts at 64 KiB and doubles until the piece fits: a first append of 70000 bytes takes
       131072. */
    size_t cap = b->cap ? b->cap : 1 << 16;
    while (cap - b->len < n) cap *= 2;
    unsigned char* more = PyMem_RawRealloc(b->bytes, cap);
    if (!more) {
      /* The old block is still valid and still in b, for the owner to free. The flag lets the
         owner raise MemoryError whatever status the run ends with. */
      b->nomemory = 1;
      return 1;
    }
    b->bytes = more;
    b->cap = cap;
  }
  memcpy(b->bytes + b->len, p, n);
  b->len += n;
  return 0;
}

/* The output of a replace within memory, gathered with the GIL released:
 * into a bytes object made beforehand as large as the input and a little
 * more, which most outputs fit, and what goes past it into spill, joined
 * afterwards. */
typedef struct {
  char* room; /* the bytes object's */
  size_t len, cap;
  rawbuffer spill;
} bytesout;

/* Runs on the run's threads, one call at a time. */
static int bytessink(void* context, const unsigned char* bytes, size_t len) {
  bytesout* b = context;
  /* With 60 of 64 bytes used, a piece of 10 puts 4 into the room and 6 into spill. From then on
     fit is 0 and everything goes to spill, so the room followed by spill is the output in order. */
  size_t fit = b->cap - b->len < len ? b->cap - b->len : len;
  memcpy(b->room + b->len, bytes, fit);
  b->len += fit;
  return len == fit ? 0 : rawappend(&b->spill, bytes + fit, len - fit);
}

/* Replaces within data; sets *counters when asked. */
static PyObject* replaceinto(replacerobject* r, PyObject* data, const mutar_options* opts,
                             mutar_counters* counters) {
  Py_buffer in;
  if (bytesview(data, &in, "data") < 0) return NULL;
  /* The input's length, a sixteenth of it and 64 bytes: 1600 bytes of input get room for 1764.
     Output that does not fit costs the spill and one more copy. */
  size_t cap = (size_t)in.len + (size_t)in.len / 16 + 64;
  /* Made without contents, and known to no other code yet, which is what allows writing into it
     without the GIL and resizing it below. */
  PyObject* out = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)cap);
  if (!out) {
    PyBuffer_Release(&in);
    return NULL;
  }
  bytesout b = {PyBytes_AS_STRING(out), 0, cap, {NULL, 0, 0, 0}};
  PyThreadState* ts = PyEval_SaveThread();
  mutar_status s = mutar_replaceto(r->list, in.buf, (size_t)in.len, opts, bytessink, &b, counters);
  PyEval_RestoreThread(ts);
  PyBuffer_Release(&in);
  if (s == MUTAR_OK && b.spill.len) {
    PyObject* whole = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)(b.len + b.spill.len));
    if (whole) {
      memcpy(PyBytes_AS_STRING(whole), b.room, b.len);
      memcpy(PyBytes_AS_STRING(whole) + b.len, b.spill.bytes, b.spill.len);
    }
    /* If whole could not be made, out becomes NULL here with MemoryError set, and that NULL is
       what the function returns. */
    Py_SETREF(out, whole);
  } else if (s == MUTAR_OK && _PyBytes_Resize(&out, (Py_ssize_t)b.len) < 0) {
    /* _PyBytes_Resize has already freed the object when it fails, so there is nothing to release. */
    out = NULL;
  }
  PyMem_RawFree(b.spill.bytes);
  if (s != MUTAR_OK) {
    Py_DECREF(out);
    /* A spill that could not grow ended the run through the sink's return value, so the flag
       decides before the status does. */
    return b.spill.nomemory ? PyErr_NoMemory() : raisestatus(s);
  }
  return out;
}

/* replace and replace_counted: the same arguments, the counters returned
 * or not. */
static PyObject* replacecall(replacerobject* r, PyObject* args, PyObject* kwds, int counted) {
  static char* kwlist[] = {"data", RUNKWLIST, "threads", NULL};
  PyObject *data, *threads = NULL;
  RUNDECLS;
  /* Unsigned formats wrap: threads=-1 ran 4294967295 threads. */
  if (!PyArg_ParseTupleAndKeywords(
          args, kwds, counted ? "O|$" RUNFORMAT "O:replace_counted" : "O|$" RUNFORMAT "O:replace",
          kwlist, &data, RUNARGS, &threads) ||
      RUNOPTS < 0 || uintarg(threads, &opts.threads, "threads") < 0)
    return NULL;
  /* Filled only for a counted call; a plain replace passes NULL and asks for no counters. */
  mutar_counters c;
  PyObject* out = replaceinto(r, data, &opts, counted ? &c : NULL);
  if (!out || !counted) return out;
  PyObject* counters = newcounters(&c);
  if (!counters) {
    Py_DECREF(out);
    return NULL;
  }
  /* "N" moves both references into the tuple, so neither is released here. */
  return Py_BuildValue("(NN)", out, counters);
}

static PyObject* replacerreplace(replacerobject* r, PyObject* args, PyObject* kwds) {
  return replacecall(r, args, kwds, 0);
}

static PyObject* replacerreplacecounted(replacerobject* r, PyObject* args, PyObject* kwds) {
  return replacecall(r, args, kwds, 1);
}

static PyObject* replacerreplacefile(replacerobject* r, PyObject* args, PyObject* kwds) {
  static char* kwlist[] = {"src", "dst", RUNKWLIST, "threads", NULL};
  PyObject *src, *dst, *threads = NULL;
  RUNDECLS;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|$" RUNFORMAT "O:replace_file", kwlist, &src,
                                   &dst, RUNARGS, &threads) ||
      RUNOPTS < 0 || uintarg(threads, &opts.threads, "threads") < 0)
    return NULL;
  /* Both names are encoded before the GIL is released; the references keep their characters in
     place for the length of the call. */
  PyObject *srcname = NULL, *dstname = NULL;
  if (!PyUnicode_FSConverter(src, &srcname)) return NULL;
  if (!PyUnicode_FSConverter(dst, &dstname)) {
    Py_DECREF(srcname);
    return NULL;
  }
  mutar_counters c;
  PyThreadState* ts = PyEval_SaveThread();
  mutar_status s =
      mutar_replacefile(r->list, PyBytes_AS_STRING(srcname), PyBytes_AS_STRING(dstname), &opts, &c);
  PyEval_RestoreThread(ts);
  Py_DECREF(srcname);
  Py_DECREF(dstname);
  if (s != MUTAR_OK) return raisestatus(s);
  return newcounters(&c);
}

static PyObject* replacerstream(replacerobject* r, PyObject* args, PyObject* kwds);

static PyObject* replacershadowed(replacerobject* r, void* closure) {
  (void)closure;
  /* n serves as the tuple's size and as the limit for reading first, so the code relies on the
     count returned being at most MUTAR_SHADOWSKEPT. */
  mutar_shadow first[MUTAR_SHADOWSKEPT];
  size_t n = mutar_shadowed(r->list, first, MUTAR_SHADOWSKEPT);
  PyObject* t = PyTuple_New((Py_ssize_t)n);
  for (size_t i = 0; t && i < n; i++) {
    PyObject* v =
        Py_BuildValue("(KK)", (unsigned long long)first[i].index, (unsigned long long)first[i].by);
    if (!v) {
      /* Releases the tuple with the pairs already placed in it, and makes the function return NULL
         with the error set. */
      Py_CLEAR(t);
      break;
    }
    PyTuple_SET_ITEM(t, (Py_ssize_t)i, v);
  }
  return t;
}

static PyObject* replacernotes(replacerobject* r, void* closure) {
  (void)closure;
  mutar_listnotes n;
  mutar_notes(r->list, &n);
  /* The casts are needed: the values pass through a variable argument list, where "n" reads a
     Py_ssize_t and "K" an unsigned long long whatever was passed. */
  return Py_BuildValue("{s:n,s:n,s:K,s:O,s:O,s:K,s:K}", "pairs", (Py_ssize_t)n.pairs, "longest",
                       (Py_ssize_t)n.longest, "shadowed", (unsigned long long)n.shadowed,
                       "old_tail_unused", n.oldtailunused ? Py_True : Py_False, "new_tail_unused",
                       n.newtailunused ? Py_True : Py_False, "old_cut_line",
                       (unsigned long long)n.oldcutline, "new_cut_line",
                       (unsigned long long)n.newcutline);
}

static Py_ssize_t replacerlen(replacerobject* r) {
  mutar_listnotes n;
  mutar_notes(r->list, &n);
  return (Py_ssize_t)n.pairs;
}

/* A function with keywords takes a third argument that PyCFunction does not have; METH_KEYWORDS
   tells the interpreter to pass it, so flag and signature must agree. METH_CLASS passes the type
   in place of an instance, which frompatterns hands on to wraplist. The text up to "--" is what
   Python shows as the signature. */
static PyMethodDef replacermethods[] = {
    {"from_images", (PyCFunction)(void (*)(void))replacerfromimages,
     METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_images(old, new=None, *, literal=False, linesize=0, dos=False)\n--\n\n"
     "A Replacer from the bytes of two pattern files, by mutarm's rules."},
    {"from_files", (PyCFunction)(void (*)(void))replacerfromfiles,
     METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_files(old, new=None, *, literal=False, linesize=0, dos=False)\n--\n\n"
     "A Replacer from two pattern files, by mutarm's rules."},
    {"replace", (PyCFunction)(void (*)(void))replacerreplace, METH_VARARGS | METH_KEYWORDS,
     "replace(data, *, start=None, end=None, lines=False, cap=None, cycles=None, "
     "count_cycles=False, threads=0)\n--\n\n"
     "The bytes of data with every match replaced, on every processor."},
    {"replace_counted", (PyCFunction)(void (*)(void))replacerreplacecounted,
     METH_VARARGS | METH_KEYWORDS,
     "replace_counted(data, *, start=None, end=None, lines=False, cap=None, cycles=None, "
     "count_cycles=False, threads=0)\n--\n\n(replace(data), the run's Counters)."},
    {"replace_file", (PyCFunction)(void (*)(void))replacerreplacefile, METH_VARARGS | METH_KEYWORDS,
     "replace_file(src, dst, *, start=None, end=None, lines=False, cap=None, cycles=None, "
     "count_cycles=False, threads=0)\n--\n\n"
     "Replaces from the file src into the file dst (created or emptied) on every "
     "processor; returns the run's Counters."},
    {"stream", (PyCFunction)(void (*)(void))replacerstream, METH_VARARGS | METH_KEYWORDS,
     "stream(*, start=None, end=None, lines=False, cap=None, cycles=None, "
     "count_cycles=False)\n--\n\nA Stream: input in pieces, through feed() and finish()."},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef replacergetset[] = {
    {"shadowed", (getter)replacershadowed, NULL,
     "The first old patterns that never match, as (index, by): the earlier pattern by "
     "begins them; notes['shadowed'] counts them all.",
     NULL},
    {"notes", (getter)replacernotes, NULL, "What building the list found, as a dict.", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

/* Gives len() the number of pairs. Having a length also decides the truth value: a Replacer
   without pairs counts as false. */
static PySequenceMethods replacerseq = {.sq_length = (lenfunc)replacerlen};

/* Without Py_TPFLAGS_BASETYPE the type cannot be subclassed. The object refers to no Python
   objects, so it needs no part in cycle collection. */
static PyTypeObject replacertype = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "mutar.Replacer",
    .tp_basicsize = sizeof(replacerobject),
    .tp_dealloc = (destructor)replacerdealloc,
    .tp_as_sequence = &replacerseq,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc =
        "Replacer(pairs)\n--\n\n"
        "A pattern list: (old, new) pairs of bytes, the first the most important. "
        "Immutable; usable from many threads at once.",
    .tp_methods = replacermethods,
    .tp_getset = replacergetset,
    .tp_new = replacernew,
};

/* ------------------------------------------------------------- Stream */

typedef struct {
  /* The reference that keeps the Replacer, and with it the list the stream was made from, alive as
     long as the stream. */
  PyObject_HEAD PyObject* replacer;
  mutar_stream* stream;
  rawbuffer out; /* what the sink took during the current call */
  int busy;      /* a call is running with the GIL released */
} streamobject;

static int streamsink(void* context, const unsigned char* bytes, size_t len) {
  return rawappend(&((streamobject*)context)->out, bytes, len);
}

static PyObject* replacerstream(replacerobject* r, PyObject* args, PyObject* kwds) {
  static char* kwlist[] = {RUNKWLIST, NULL};
  RUNDECLS;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|$" RUNFORMAT ":stream", kwlist, RUNARGS) ||
      RUNOPTS < 0)
    return NULL;
  /* tp_alloc zeroes the fields, so out starts empty and busy clear, and streamdealloc can run on
     an object that is only partly set up. */
  streamobject* s = (streamobject*)streamtype.tp_alloc(&streamtype, 0);
  if (!s) return NULL;
  Py_INCREF(r);
  s->replacer = (PyObject*)r;
  /* The stream gets s as the sink's context without a reference: the object owns the stream, and a
     reference back would keep both alive forever. */
  mutar_status st = mutar_newstream(r->list, &opts, streamsink, s, &s->stream);
  if (st != MUTAR_OK) {
    /* Runs streamdealloc, which also gives back the reference to the Replacer taken above. */
    Py_DECREF(s);
    return raisestatus(st);
  }
  return (PyObject*)s;
}

/* The most output room a stream keeps between its calls. */
static const size_t streamroom = 1 << 20;

/* Runs one call on the stream: a feed of data, or the finish. */
static PyObject* streamcall(streamobject* s, PyObject* data) {
  /* Another thread can get here while a call runs without the GIL. Two calls at once would mix
     their output in s->out, so the second is refused, not made to wait. */
  if (s->busy) {
    PyErr_SetString(PyExc_RuntimeError, "the stream is in use by another thread");
    return NULL;
  }
  Py_buffer in;
  if (data && bytesview(data, &in, "data") < 0) return NULL;
  s->busy = 1;
  /* Also drops what a failed call left behind: the error returns below leave before len is reset. */
  s->out.len = 0;
  s->out.nomemory = 0;
  PyThreadState* ts = PyEval_SaveThread();
  mutar_status st = data ? mutar_feed(s->stream, in.buf, (size_t)in.len) : mutar_finish(s->stream);
  PyEval_RestoreThread(ts);
  s->busy = 0;
  if (data) PyBuffer_Release(&in);
  /* Comes before the status, so that a sink out of memory raises MemoryError whatever mutar_feed
     or mutar_finish made of its refusal. */
  if (s->out.nomemory) return PyErr_NoMemory();
  if (st != MUTAR_OK) return raisestatus(st);
  /* When the call gave no output, bytes may be NULL with len 0, which makes an empty bytes object. */
  PyObject* out = PyBytes_FromStringAndSize((const char*)s->out.bytes, (Py_ssize_t)s->out.len);
  s->out.len = 0;
  /* The room a large piece's output took is given back: a stream kept the
   * largest output it ever made. */
  if (s->out.cap > streamroom) {
    /* The capacity doubles from 64 KiB, so a buffer of 1048576 bytes is kept and one of 2097152 is
       freed. cap must become 0 with the pointer, or the next rawappend would write through NULL. */
    PyMem_RawFree(s->out.bytes);
    s->out.bytes = NULL;
    s->out.cap = 0;
  }
  return out;
}

static PyObject* streamfeed(streamobject* s, PyObject* data) { return streamcall(s, data); }

static PyObject* streamfinish(streamobject* s, PyObject* unused) {
  (void)unused;
  /* NULL stands for the finish; feed cannot pass it, since METH_O always supplies an object. */
  return streamcall(s, NULL);
}

static PyObject* streamcounters(streamobject* s, void* closure) {
  (void)closure;
  mutar_counters c;
  mutar_streamcounters(s->stream, &c);
  return newcounters(&c);
}

static void streamdealloc(streamobject* s) {
  /* The stream goes first, while the reference to the Replacer still keeps its list alive. */
  mutar_freestream(s->stream);
  PyMem_RawFree(s->out.bytes);
  Py_XDECREF(s->replacer);
  Py_TYPE(s)->tp_free((PyObject*)s);
}

static PyMethodDef streammethods[] = {
    {"feed", (PyCFunction)streamfeed, METH_O,
     "feed(data)\n--\n\nTakes the next piece of input; returns the output it decides."},
    {"finish", (PyCFunction)streamfinish, METH_NOARGS,
     "finish()\n--\n\nEnds the input; returns the rest of the output."},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef streamgetset[] = {
    {"counters", (getter)streamcounters, NULL, "The run's Counters, set by finish().", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

/* There is no tp_new, and a static type does not inherit one from object, so calling mutar.Stream
   raises TypeError and Streams come only from replacerstream. */
static PyTypeObject streamtype = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "mutar.Stream",
    .tp_basicsize = sizeof(streamobject),
    .tp_dealloc = (destructor)streamdealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "A run over input that arrives in pieces; made by Replacer.stream().",
    .tp_methods = streammethods,
    .tp_getset = streamgetset,
};

/* ------------------------------------------------------------- module */

static PyStructSequence_Field counterfields[] = {
    {"bytesread", "input bytes, look-ahead included"},
    {"byteswritten", "output bytes, replacements included"},
    {"linesread", "1 once a byte was read, plus one per newline read"},
    {"lineswritten", "1 once a byte was read, plus one per newline written"},
    {"numreps", "matches replaced or removed"},
    {"numcycles", "scans of the list (with count_cycles or cycles), else 0"},
    {NULL, NULL}};

/* The 6 is the number of fields visible as tuple items; it matches the entries of counterfields
   before the closing NULL. */
static PyStructSequence_Desc countersdesc = {"mutar.Counters", "The counters of one run.",
                                             counterfields, 6};

/* A size of -1 says that the module keeps its state in C globals, here mutarerror and the static
   types, and so does not support being loaded into subinterpreters. */
static struct PyModuleDef mutarmodule = {
    PyModuleDef_HEAD_INIT, .m_name = "mutar",
    .m_doc = "Exact multi-pattern replacement of bytes, leftmost first: the engines of mutarm.",
    .m_size = -1};

PyMODINIT_FUNC PyInit_mutar(void) {
  if (PyType_Ready(&replacertype) < 0 || PyType_Ready(&streamtype) < 0) return NULL;
  /* A static type may be filled only once, so the name is tested in case the function runs again
     in the same process. PyType_Ready needs no such test: it returns at once for a type that is
     ready. */
  if (!counterstype.tp_name && PyStructSequence_InitType2(&counterstype, &countersdesc) < 0)
    return NULL;
  PyObject* m = PyModule_Create(&mutarmodule);
  if (!m) return NULL;
  mutarerror = PyErr_NewExceptionWithDoc(
      "mutar.Error", "A failure of the library, with its text; .status holds its status code.",
      NULL, NULL);
  /* PyModule_AddObjectRef takes a reference of its own, unlike PyModule_AddObject, so mutarerror
     keeps the one that raisestatus and raisebadline rely on even if the name is deleted from the
     module. */
  if (!mutarerror || PyModule_AddObjectRef(m, "Error", mutarerror) < 0 ||
      PyModule_AddObjectRef(m, "Replacer", (PyObject*)&replacertype) < 0 ||
      PyModule_AddObjectRef(m, "Stream", (PyObject*)&streamtype) < 0 ||
      PyModule_AddObjectRef(m, "Counters", (PyObject*)&counterstype) < 0 ||
      PyModule_AddStringConstant(m, "__version__", mutar_version()) < 0) {
    Py_DECREF(m);
    return NULL;
  }
  return m;
}
