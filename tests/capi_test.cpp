// The C interface: every engine path against the step oracle from threads
// sharing one list, in one call and in streams fed in pieces; pattern-file
// images read as the multi-pattern program reads its files; failures as
// statuses; the shared library's exports; the examples of docs/c-api.md.
#include "library/capi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mutar/mutar.h"
#include "reference/enginepaths.h"
#include "reference/listcase.h"
#include "reference/memrun.h"
#include "reference/stepmulti.h"
#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

std::string bytesof(const unsigned char* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

struct outcome {
  mutar_status status = MUTAR_OK;
  std::string out;
  mutar_counters c{};
};

outcome replaced(const mutar_list* l, const std::string& input, const mutar_options* o) {
  outcome r;
  unsigned char* out = nullptr;
  size_t len = 0;
  r.status = mutar_replace(l, input.data(), input.size(), o, &out, &len, &r.c);
  if (r.status == MUTAR_OK) r.out = bytesof(out, len);
  mutar_free(out);
  return r;
}

int appendto(void* context, const unsigned char* bytes, size_t len) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), len);
  return 0;
}

// A stream fed in pieces of piece bytes (0: the input whole).
outcome streamed(const mutar_list* l, const std::string& input, const mutar_options* o,
                 size_t piece) {
  outcome r;
  mutar_stream* s = nullptr;
  r.status = mutar_newstream(l, o, appendto, &r.out, &s);
  if (r.status != MUTAR_OK) return r;
  size_t step = piece ? piece : std::max<size_t>(input.size(), 1);
  for (size_t at = 0; at < input.size() && r.status == MUTAR_OK; at += step)
    r.status = mutar_feed(s, input.data() + at, std::min(step, input.size() - at));
  if (r.status == MUTAR_OK) r.status = mutar_finish(s);
  mutar_streamcounters(s, &r.c);
  mutar_freestream(s);
  return r;
}

const std::string alphabet("ab\n\0", 4);

// The C interface's options for the programs' o; the report counts the
// cycles.
mutar_options optionsof(const runopts& o) {
  mutar_options c{};
  c.flags = (o.startON ? MUTAR_START : 0u) | (o.endON ? MUTAR_END : 0u) |
            (o.linesON ? MUTAR_LINES : 0u) | (o.limitON ? MUTAR_CAP : 0u) |
            (o.maxrepsON ? MUTAR_CYCLELIMIT : 0u) |
            (o.reportON || o.maxrepsON ? MUTAR_COUNTCYCLES : 0u);
  c.start = o.startpos;
  c.end = o.endpos;
  c.cap = o.maxreps;
  c.cycles = o.maxcycles;
  return c;
}

std::string describe(const outcome& r) {
  return std::string(mutar_statustext(r.status)) + " out=" + showbytes(r.out) +
         " read=" + std::to_string(r.c.bytesread) + " written=" + std::to_string(r.c.byteswritten) +
         " lines=" + std::to_string(r.c.linesread) + "/" + std::to_string(r.c.lineswritten) +
         " reps=" + std::to_string(r.c.numreps) + " cycles=" + std::to_string(r.c.numcycles);
}

// Every path of the table over one list shared by four threads, each with
// its own inputs and options, in one call and in streams fed in pieces of
// 1, 2 and 7 bytes and whole, against the step oracle.
TEST(CApi, EveryEnginePathFromThreadsAgainstOracle) {
  const std::vector<std::string> olds = {"ab", "a\n", "b", "aab\nb", std::string("\nab\0a", 5),
                                         "ba"};
  const std::vector<std::string> news = {"X", "", "YY", "z", "\n"};
  std::vector<mutar_pair> pairs;
  for (size_t i = 0; i < olds.size(); i++)
    pairs.push_back({olds[i].data(), olds[i].size(), i < news.size() ? news[i].data() : nullptr,
                     i < news.size() ? news[i].size() : 0});
  for (const enginepath& path : enginepaths()) {
    SCOPED_TRACE(path.name);
    mutar_list* l = nullptr;
    ASSERT_EQ(tunedlist(pairs.data(), pairs.size(), path.prm, &l), MUTAR_OK);
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < 4; k++)
      threads.emplace_back([&, k] {
        std::mt19937 rng(k + 1);
        for (int i = 0; i < 40 && failures[k].empty(); i++) {
          std::string input = randomtext(rng, 40, alphabet);
          runopts o = randomranges(rng);
          if (rng() % 4 == 0) o.maxrepsON = true, o.maxcycles = rng() % 6;
          mutar_options c = optionsof(o);
          c.threads = 1 + rng() % 3;
          memoutcome want =
              memrun(input, 0, 0, 0, [&](stream* in, stream* out, runstats& st, progline* pl) {
                pattables t = listtables(olds, news);
                steprunmulti(in, out, o, t, st, pl);
              });
          outcome wanted{MUTAR_OK,
                         want.out,
                         {want.st.bytesread, want.st.byteswritten, want.st.linesread,
                          want.st.lineswritten, want.st.numreps, want.st.numcycles}};
          const size_t pieces[] = {1, 2, 7, 0};
          for (const outcome& got : {replaced(l, input, &c), streamed(l, input, &c, pieces[i % 4])})
            if (describe(got) != describe(wanted))
              failures[k] = showcase(path.name, patlist(olds), input, o) + "\n got  " +
                            describe(got) + "\n want " + describe(wanted);
        }
      });
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    mutar_freelist(l);
  }
}

// Streams fed in pieces of 1, 2, 7 bytes and whole give what one call
// gives, on inputs long enough for many blocks and a file's worth of
// matches.
TEST(CApi, StreamsInPiecesGiveTheWholeRun) {
  const char* const words[] = {"ab", "b\n", "aab", "abba", "\0b"};
  std::vector<mutar_pair> pairs;
  for (const char* w : words) pairs.push_back({w, w[0] ? strlen(w) : 2, "<>", w[1] ? 2u : 0u});
  mutar_list* l = nullptr;
  ASSERT_EQ(mutar_newlist(pairs.data(), pairs.size(), &l), MUTAR_OK);
  std::mt19937 rng(11);
  for (int i = 0; i < 12; i++) {
    std::string input = randomtext(rng, i < 10 ? 3000 : 600000, alphabet);
    mutar_options o{};
    if (i % 3 == 1) o.flags = MUTAR_END, o.end = rng() % 2000;
    if (i % 3 == 2) o.flags = MUTAR_CAP | MUTAR_START | MUTAR_LINES, o.cap = 5, o.start = 3;
    outcome want = replaced(l, input, &o);
    ASSERT_EQ(want.status, MUTAR_OK);
    for (size_t piece : {1, 2, 7, 0}) {
      if (piece && piece < 7 && input.size() > 10000) continue;
      SCOPED_TRACE(testing::Message() << "case " << i << ", pieces of " << piece);
      EXPECT_EQ(describe(streamed(l, input, &o, piece)), describe(want));
    }
  }
  mutar_freelist(l);
}

// The images of pattern files give the lists the multi-pattern program
// reads from the same files: the same output for the same input.
TEST(CApi, ImagesReadAsTheProgramReadsItsFiles) {
  struct imagecase {
    const char* name;
    std::string old, news;  // news "-": no new file
    std::string input;
    unsigned flags;
    uint32_t linesize;
  };
  const std::string nul("a\0b", 3);
  const imagecase cases[] = {
      {"escapes", "\\x41\\n\nb\n", "1\n\\O\n", "xA\nbA", 0, 0},
      {"literal lines", "\\x41\nb\n", "1\n2\n", "\\x41b", MUTAR_LITERAL, 0},
      {"NUL in a line", nul + "\n", "N\n", nul + nul, MUTAR_LITERAL, 0},
      {"CR LF and 0x1A",
       "ab\r\nc\r\n\x1a"
       "d\n",
       "1\r\n2\r\n3\n", "abcd", 0, 0},
      {"a CR inside a line", "a\rb\n", "X\n", "ab a\rb", 0, 0},
      {"last line without a line end", "a\nb", "X\nY\n", "ab", 0, 0},
      {"short new file", "a\nb\nc\n", "X\n", "abc", 0, 0},
      {"no new file", "a\nb\n", "-", "abc", 0, 0},
      {"empty old line keeps its number", "\nb\n", "X\nY\n", "ab", 0, 0},
      {"pieces of cut lines", "abcdefghijkl\nxy\n", "1\n2\n3\n", "abcdefghXjklYxy", 0, 10},
      {"cut new line", "a\nb\n", "1\n23456\n", "ab", 0, 5},
      {"shadowed line", "var_1\nvar_10\n", "A\nB\n", "var_10", 0, 0},
      {"only empty lines", "\n\n", "X\n", "ab", 0, 0},
      {"empty image", "", "X\n", "ab", 0, 0},
  };
  // MUTAR_DOS against the program under MUTAR_COMPAT=dos, then both
  // without.
  for (const unsigned dos : {MUTAR_DOS, 0u}) {
    SCOPED_TRACE(dos ? "MUTAR_DOS" : "Linux");
    compatrules rulesinforce(dos ? "dos" : nullptr);
    for (const imagecase& k : cases) {
      SCOPED_TRACE(k.name);
      tempdir dir;
      writefile(dir.file("old"), k.old);
      writefile(dir.file("in"), k.input);
      std::vector<std::string> args = {"/q", "/iin", "/oout", "old"};
      if (k.flags & MUTAR_LITERAL) args.insert(args.begin(), "/L");
      if (k.linesize) args.insert(args.begin(), "/l" + std::to_string(k.linesize));
      if (k.news != "-") {
        writefile(dir.file("new"), k.news);
        args.push_back("new");
      }
      runresult r = runin(mutarm, dir.path, args);
      ASSERT_LE(r.code, 1) << r.err;
      mutar_list* l = nullptr;
      ASSERT_EQ(mutar_listfromfiles(
                    k.old.data(), k.old.size(), k.news == "-" ? nullptr : k.news.data(),
                    k.news == "-" ? 0 : k.news.size(), k.flags | dos, k.linesize, &l, nullptr),
                MUTAR_OK);
      outcome got = replaced(l, k.input, nullptr);
      EXPECT_EQ(got.out, readfile(dir.file("out")));
      EXPECT_EQ(got.c.numreps > 0, r.code == 0);
      mutar_freelist(l);
    }
  }
}

TEST(CApi, NotesOfAList) {
  const std::string old = "var_1\nvar_10\n\nab\na\nabc\nabcdefgh\nq";
  const std::string news = "1\n2\n3\n4\n5\n6\n7\n8\n";
  for (const unsigned dos : {MUTAR_DOS, 0u}) {
    SCOPED_TRACE(dos ? "MUTAR_DOS" : "Linux");
    mutar_list* l = nullptr;
    ASSERT_EQ(
        mutar_listfromfiles(old.data(), old.size(), news.data(), news.size(), dos, 8, &l, nullptr),
        MUTAR_OK);
    mutar_listnotes n;
    mutar_notes(l, &n);
    // Under MUTAR_DOS abcdefgh is cut into abcdef (its seventh byte lost)
    // and h, and q is no line; otherwise both are whole lines.
    EXPECT_EQ(n.pairs, 8u);
    EXPECT_EQ(n.longest, dos ? 6u : 8u);
    EXPECT_EQ(n.shadowed, 3u);
    EXPECT_EQ(n.oldtailunused, dos ? 1 : 0);
    EXPECT_EQ(n.newtailunused, 0);
    EXPECT_EQ(n.oldcutline, dos ? 7u : 0u);
    EXPECT_EQ(n.newcutline, 0u);
    mutar_shadow s[MUTAR_SHADOWSKEPT];
    ASSERT_EQ(mutar_shadowed(l, s, MUTAR_SHADOWSKEPT), 3u);
    const uint64_t want[][2] = {{1, 0}, {5, 3}, {6, 3}};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(s[i].index, want[i][0]);
      EXPECT_EQ(s[i].by, want[i][1]);
    }
    EXPECT_EQ(mutar_shadowed(l, s, 1), 1u);
    mutar_freelist(l);
  }
}

// The first illegal escape, told by file, line and text: in the old image
// first, then in the new lines that pair with an old one.
TEST(CApi, IllegalEscapeSaysWhere) {
  struct badcase {
    const char* name;
    std::string old, news;
    uint32_t linesize;
    mutar_status want;
    int newfile;
    uint64_t line;
    std::string text;
    std::vector<unsigned> flags;  // the rules it holds under
  };
  const std::vector<unsigned> both = {MUTAR_DOS, 0}, dos = {MUTAR_DOS}, linux = {0};
  const badcase cases[] = {
      {"old line", "a\n\\e\n\\q\n", "", 0, MUTAR_BADESCAPE, 0, 2, "\\e", both},
      {"old before new", "a\n\\e\n", "\\q\n", 0, MUTAR_BADESCAPE, 0, 2, "\\e", both},
      {"new line", "a\nb\n", "X\n\\q\n", 0, MUTAR_BADESCAPE, 1, 2, "\\q", both},
      {"a new line past the old ones is never read", "a\n", "X\n\\q\n", 0, MUTAR_OK, 0, 0, "",
       both},
      {"CR LF line", "a\r\n\\e\r\n", "", 0, MUTAR_BADESCAPE, 0, 2, "\\e", both},
      {"pieces count as lines", "abcde\\eq\n", "", 6, MUTAR_BADESCAPE, 0, 2, "\\eq", dos},
      {"a last line without a line end is no pattern", "a\n\\e", "", 0, MUTAR_OK, 0, 0, "", dos},
      {"after 0x1A nothing is read", "a\n\x1a\\e\n", "", 0, MUTAR_OK, 0, 0, "", dos},
      {"a line is never cut", "abcde\\eq\n", "", 6, MUTAR_BADESCAPE, 0, 1, "abcde\\eq", linux},
      {"a last line without a line end is a pattern", "a\n\\e", "", 0, MUTAR_BADESCAPE, 0, 2, "\\e",
       linux},
      {"0x1A and a lone CR are bytes of the line", "a\n\x1a\r\\e\n", "", 0, MUTAR_BADESCAPE, 0, 2,
       "\x1a\r\\e", linux},
  };
  for (const badcase& k : cases) {
    for (const unsigned flags : k.flags) {
      SCOPED_TRACE(std::string(k.name) + (flags ? ", MUTAR_DOS" : ""));
      mutar_list* l = nullptr;
      mutar_badline bad{};
      mutar_status s = mutar_listfromfiles(k.old.data(), k.old.size(), k.news.data(), k.news.size(),
                                           flags, k.linesize, &l, &bad);
      EXPECT_EQ(s, k.want);
      if (s == MUTAR_OK) {
        mutar_freelist(l);
        continue;
      }
      EXPECT_EQ(bad.newfile, k.newfile);
      EXPECT_EQ(bad.line, k.line);
      EXPECT_EQ(std::string(bad.text, bad.len), k.text);
      const std::string& image = k.newfile ? k.news : k.old;
      EXPECT_TRUE(bad.text >= image.data() && bad.text + bad.len <= image.data() + image.size());
    }
  }
  // Literally, the same lines are patterns.
  mutar_list* l = nullptr;
  ASSERT_EQ(mutar_listfromfiles("\\e\n", 3, nullptr, 0, MUTAR_LITERAL, 0, &l, nullptr), MUTAR_OK);
  EXPECT_EQ(replaced(l, "a\\eb", nullptr).out, "ab");
  mutar_freelist(l);
}

int refuse(void*, const unsigned char*, size_t) { return 1; }

// A sink that calls its own stream, and what those calls answered.
struct reentry {
  mutar_stream* s;
  mutar_status feed, finish;
  std::string out;
};

int feedsitself(void* context, const unsigned char* bytes, size_t len) {
  reentry& r = *static_cast<reentry*>(context);
  r.feed = mutar_feed(r.s, "ab", 2);
  r.finish = mutar_finish(r.s);
  r.out.append(reinterpret_cast<const char*>(bytes), len);
  return 0;
}

TEST(CApi, FailuresAreStatuses) {
  mutar_list* l = nullptr;
  const mutar_pair ab{"ab", 2, "X", 1};
  ASSERT_EQ(mutar_newlist(&ab, 1, &l), MUTAR_OK);
  unsigned char* out = nullptr;
  size_t len = 0;
  mutar_options bad{};
  bad.flags = 1u << 20;
  mutar_stream* s = nullptr;
  const mutar_pair nopat{nullptr, 3, nullptr, 0};
  struct call {
    const char* name;
    mutar_status got;
  };
  const call calls[] = {
      {"null list to build", mutar_newlist(&ab, 1, nullptr)},
      {"null pairs", mutar_newlist(nullptr, 1, &l)},
      {"null pattern with a length", mutar_newlist(&nopat, 1, &l)},
      {"linesize 2", mutar_listfromfiles("a\n", 2, nullptr, 0, 0, 2, &l, nullptr)},
      {"unknown file flag", mutar_listfromfiles("a\n", 2, nullptr, 0, 8, 0, &l, nullptr)},
      {"null input with a length", mutar_replace(l, nullptr, 1, nullptr, &out, &len, nullptr)},
      {"null output", mutar_replace(l, "a", 1, nullptr, nullptr, &len, nullptr)},
      {"unknown run flag", mutar_replace(l, "a", 1, &bad, &out, &len, nullptr)},
      {"null sink", mutar_newstream(l, nullptr, nullptr, nullptr, &s)},
      {"null sink to replace into", mutar_replaceto(l, "a", 1, nullptr, nullptr, nullptr, nullptr)},
      {"null stream", mutar_feed(nullptr, "a", 1)},
      {"null path", mutar_replacefile(l, nullptr, "x", nullptr, nullptr)},
  };
  for (const call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, MUTAR_BADARGUMENT);
  }
  EXPECT_EQ(out, nullptr);
  // The calls that return nothing ignore a null handle (they crashed).
  mutar_listnotes n{};
  mutar_shadow sh[1];
  mutar_notes(nullptr, &n);
  mutar_notes(l, nullptr);
  EXPECT_EQ(mutar_shadowed(nullptr, sh, 1), 0u);
  EXPECT_EQ(mutar_shadowed(l, nullptr, 1), 0u);
  mutar_streamcounters(nullptr, nullptr);
  EXPECT_EQ(n.pairs, 0u);
  // A count past what a vector holds ended the process (an exception out
  // of a C function).
  EXPECT_EQ(mutar_newlist(&ab, SIZE_MAX, &l), MUTAR_NOMEMORY);

  EXPECT_EQ(mutar_replaceto(l, "xaby", 4, nullptr, refuse, nullptr, nullptr), MUTAR_WRITEFAILED);

  // A sink that refuses fails the stream; it takes nothing after.
  ASSERT_EQ(mutar_newstream(l, nullptr, refuse, nullptr, &s), MUTAR_OK);
  const std::string big(1 << 20, 'a');
  EXPECT_EQ(mutar_feed(s, big.data(), big.size()), MUTAR_WRITEFAILED);
  EXPECT_EQ(mutar_feed(s, "a", 1), MUTAR_STREAMENDED);
  EXPECT_EQ(mutar_finish(s), MUTAR_STREAMENDED);
  mutar_freestream(s);
  // A sink that fed or finished its own stream ran the engine inside
  // itself and crashed: the calls are refused, and the run goes on.
  reentry r{};
  ASSERT_EQ(mutar_newstream(l, nullptr, feedsitself, &r, &r.s), MUTAR_OK);
  EXPECT_EQ(mutar_feed(r.s, big.data(), big.size()), MUTAR_OK);
  EXPECT_EQ(mutar_finish(r.s), MUTAR_OK);
  EXPECT_EQ(r.feed, MUTAR_BADARGUMENT);
  EXPECT_EQ(r.finish, MUTAR_BADARGUMENT);
  EXPECT_EQ(r.out, big);
  mutar_freestream(r.s);
  std::string got;
  ASSERT_EQ(mutar_newstream(l, nullptr, appendto, &got, &s), MUTAR_OK);
  mutar_freelist(l);  // the stream keeps what it needs
  EXPECT_EQ(mutar_feed(s, "xab", 3), MUTAR_OK);
  EXPECT_EQ(mutar_finish(s), MUTAR_OK);
  EXPECT_EQ(got, "xX");
  mutar_freestream(s);

  tempdir dir;
  ASSERT_EQ(mutar_newlist(&ab, 1, &l), MUTAR_OK);
  writefile(dir.file("in"), "xaby");
  mutar_counters c{};
  EXPECT_EQ(mutar_replacefile(l, dir.file("absent").c_str(), dir.file("out").c_str(), nullptr, &c),
            MUTAR_OPENINPUT);
  EXPECT_FALSE(fileexists(dir.file("out")));
  // A folder cannot be read: refused before the output is made.
  EXPECT_EQ(mutar_replacefile(l, dir.path.c_str(), dir.file("out").c_str(), nullptr, &c),
            MUTAR_OPENINPUT);
  EXPECT_FALSE(fileexists(dir.file("out")));
  EXPECT_EQ(mutar_replacefile(l, dir.file("in").c_str(), dir.file("no/out").c_str(), nullptr, &c),
            MUTAR_OPENOUTPUT);
  EXPECT_EQ(mutar_replacefile(l, dir.file("in").c_str(), dir.file("in").c_str(), nullptr, &c),
            MUTAR_SAMEFILE);
  EXPECT_EQ(readfile(dir.file("in")), "xaby");
  EXPECT_EQ(mutar_replacefile(l, dir.file("in").c_str(), "/dev/full", nullptr, &c),
            MUTAR_WRITEFAILED);
  EXPECT_EQ(mutar_replacefile(l, dir.file("in").c_str(), dir.file("out").c_str(), nullptr, &c),
            MUTAR_OK);
  EXPECT_EQ(readfile(dir.file("out")), "xXy");
  EXPECT_EQ(c.numreps, 1u);
  mutar_freelist(l);

  // Every status has its own text, and so has a value that is none.
  std::set<std::string> texts;
  for (int k = MUTAR_OK; k <= MUTAR_STREAMENDED + 1; k++)
    texts.insert(mutar_statustext(mutar_status(k)));
  EXPECT_EQ(texts.size(), size_t(MUTAR_STREAMENDED + 2));
}

// A list of pairs whose old patterns are all empty, or of none, copies.
TEST(CApi, ListWithoutPatternsCopies) {
  const mutar_pair empty[] = {{"", 0, "X", 1}, {nullptr, 0, nullptr, 0}};
  for (size_t n : {0, 2}) {
    SCOPED_TRACE(n);
    mutar_list* l = nullptr;
    ASSERT_EQ(mutar_newlist(empty, n, &l), MUTAR_OK);
    mutar_listnotes notes;
    mutar_notes(l, &notes);
    EXPECT_EQ(notes.pairs, n);
    outcome r = replaced(l, "ab\nc", nullptr);
    EXPECT_EQ(r.out, "ab\nc");
    EXPECT_EQ(describe(streamed(l, "ab\nc", nullptr, 1)), describe(r));
    EXPECT_EQ(r.c.linesread, 2u);
    mutar_freelist(l);
  }
}

}  // namespace

namespace {

// The shared library exports the C interface and the C++ API, nothing of
// the engines, under a soname that carries the major version.
TEST(CApi, SharedLibraryExportsTheInterfacesAlone) {
  std::string nm = findtool("nm"), readelf = findtool("readelf");
  if (nm.empty() || readelf.empty()) GTEST_SKIP() << "nm or readelf is not installed";
  runresult dyn = runprog(readelf, {"-d", MUTAR_SHARED});
  ASSERT_EQ(dyn.code, 0) << dyn.err;
  EXPECT_NE(dyn.out.find("Library soname: [libmutar.so.4]"), std::string::npos) << dyn.out;
  runresult r = runprog(nm, {"-D", "-C", "--defined-only", MUTAR_SHARED});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::set<std::string> api = {"descriptorsink",
                                     "descriptorsource",
                                     "faulttext",
                                     "imagelist",
                                     "longestof",
                                     "makelist",
                                     "memorysource",
                                     "notesof",
                                     "pushfeed",
                                     "pushfinish",
                                     "pushstart",
                                     "readlist",
                                     "replacein",
                                     "runlist",
                                     "stringsink",
                                     "unescape",
                                     "pushdeleter::operator()"};
  std::set<std::string> cnames;
  size_t lines = 0;
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    // "ADDRESS TYPE NAME@@MUTAR_4"
    std::string name = line.substr(line.find(' ', line.find(' ') + 1) + 1);
    name = name.substr(0, name.find("@@"));
    lines++;
    if (name == "MUTAR_4") continue;
    if (name.rfind("mutar_", 0) == 0) {
      cnames.insert(name);
      continue;
    }
    EXPECT_TRUE(std::any_of(api.begin(), api.end(), [&](const std::string& a) {
      return name.rfind(a + "(", 0) == 0;
    })) << line;
  }
  // Every function that mutar.h declares, and none else.
  const std::string header = readfile(std::string(SOURCE_ROOT) + "/include/mutar/mutar.h");
  const std::regex declared("(mutar_[a-z]+)\\(");
  std::set<std::string> want;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declared);
       it != std::sregex_iterator(); ++it)
    want.insert((*it)[1].str());
  EXPECT_EQ(cnames, want);
  EXPECT_GT(lines, 30u);
}

// Every example of docs/c-api.md, compiled as a C99 program against the
// shared library: its standard output is the text block that follows it.
TEST(CApi, DocumentedExamplesRunAsShown) {
  const std::string doc = readfile(std::string(SOURCE_ROOT) + "/docs/c-api.md");
  const std::regex example("```c\n([^`]*)```\n\n```text\n([^`]*)```\n");
  std::string lib = MUTAR_SHARED;
  std::string libdir = lib.substr(0, lib.rfind('/'));
  int count = 0;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), example);
       it != std::sregex_iterator(); ++it) {
    SCOPED_TRACE((*it)[1].str());
    tempdir dir;
    writefile(dir.file("example.c"), (*it)[1].str());
    std::vector<std::string> args = {"-std=c99",
                                     "-Wall",
                                     "-Wextra",
                                     "-pedantic",
                                     "-Werror",
                                     "-I" SOURCE_ROOT "/include",
                                     dir.file("example.c"),
                                     "-o",
                                     dir.file("example"),
                                     "-L" + libdir,
                                     "-lmutar",
                                     "-Wl,-rpath," + libdir};
    if (SANITIZED) args.push_back("-fsanitize=address,undefined");
    runresult build = runprog(C_COMPILER, args);
    ASSERT_EQ(build.code, 0) << build.err;
    runresult run = runprog(dir.file("example"), {});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, (*it)[2].str());
    count++;
  }
  EXPECT_EQ(count, 4);
}

}  // namespace
