/* creplace: copies standard input to standard output, replacing each OLD
 * by the NEW that follows it, the first pair the most important:
 *
 *     creplace OLD NEW [OLD NEW ...] <in >out
 *
 * A small user of the library's C interface: a list built from pairs, and
 * a stream fed in pieces as they are read. Exits 0 when something was
 * replaced, 1 when nothing was, 2 on a usage error, 3 on a failure. */
#include <mutar/mutar.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int put(void* context, const unsigned char* bytes, size_t len) {
  return fwrite(bytes, 1, len, (FILE*)context) != len;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    fprintf(stderr, "usage: creplace OLD NEW [OLD NEW ...] <in >out\n");
    return 2;
  }
  size_t count = (size_t)(argc - 1) / 2;
  mutar_pair* pairs = calloc(count, sizeof *pairs);
  if (!pairs) {
    fprintf(stderr, "creplace: %s\n", mutar_statustext(MUTAR_NOMEMORY));
    return 3;
  }
  for (size_t i = 0; i < count; i++) {
    const char* old = argv[1 + 2 * i];
    const char* new = argv[2 + 2 * i];
    pairs[i].oldpat = old;
    pairs[i].oldlen = strlen(old);
    pairs[i].newpat = new;
    pairs[i].newlen = strlen(new);
  }
  mutar_list* list;
  mutar_status s = mutar_newlist(pairs, count, &list);
  free(pairs);
  if (s != MUTAR_OK) {
    fprintf(stderr, "creplace: %s\n", mutar_statustext(s));
    return 3;
  }
  mutar_stream* stream;
  s = mutar_newstream(list, NULL, put, stdout, &stream);
  if (s != MUTAR_OK) {
    fprintf(stderr, "creplace: %s\n", mutar_statustext(s));
    mutar_freelist(list);
    return 3;
  }
  static unsigned char buf[1 << 16];
  size_t got;
  while (s == MUTAR_OK && (got = fread(buf, 1, sizeof buf, stdin)) > 0)
    s = mutar_feed(stream, buf, got);
  if (s == MUTAR_OK && ferror(stdin)) s = MUTAR_READFAILED;
  if (s == MUTAR_OK) s = mutar_finish(stream);
  if (s == MUTAR_OK && fflush(stdout) != 0) s = MUTAR_WRITEFAILED;
  mutar_counters c;
  mutar_streamcounters(stream, &c);
  mutar_freestream(stream);
  mutar_freelist(list);
  if (s != MUTAR_OK) {
    fprintf(stderr, "creplace: %s\n", mutar_statustext(s));
    return 3;
  }
  return c.numreps > 0 ? 0 : 1;
}
