// Copies standard input to standard output, replacing each OLD by its NEW:
//     replacepairs OLD NEW [OLD NEW ...]
// The first old pattern that matches at a position wins; escapes such as
// \n and \x0d are translated.
#include <mutar/library.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    fprintf(stderr, "usage: replacepairs OLD NEW [OLD NEW ...]\n");
    return 2;
  }
  std::vector<std::string> bytes(size_t(argc - 1));
  std::vector<patternpair> pairs;
  for (int i = 1; i < argc; i++) {
    runstatus s = unescape(argv[i], bytes[size_t(i - 1)]);
    if (s.fault != runok) {
      fprintf(stderr, "replacepairs: %s: %s\n", faulttext(s.fault), argv[i]);
      return 2;
    }
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) pairs.push_back({bytes[i], bytes[i + 1]});
  patternlist list;
  runstatus s = makelist(pairs, list);
  descriptorinput in{0};
  runstats st;
  if (s.fault == runok) s = runlist(list, descriptorsource(in), descriptorsink(1), engineopts{}, st);
  if (s.fault != runok) {
    fprintf(stderr, "replacepairs: %s\n", faulttext(s.fault));
    return 3;
  }
  fprintf(stderr, "%llu replaced\n", (unsigned long long)st.numreps);
  return 0;
}
