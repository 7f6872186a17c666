// Split runs on threads: the chunks' output in input order and their
// counters summed, whatever the threads and the replacements' growth; the
// runs that stay one pass; and the programs, split on a file named by /i,
// against the same run through standard input, which is always one pass.
#include "common/runseam.h"
#include "reference/streamrun.h"
#include "engine/splitrun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

#include "mutar/replace.h"
#include "mutarm/multirun.h"
#include "platform/memstream.h"
#include "platform/platform.h"
#include "reference/memrun.h"
#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

memoutcome mutarrun(const std::string& input, const runopts& o, const patterns& p, size_t block,
                    const splitparams& split) {
  return memrun(input, block, 0, 5, [&](stream* in, stream* out, runstats& st, progline* pl) {
    replrun(in, out, o, p, st, pl, block, split);
  });
}

memoutcome mutarmrun(const std::string& input, const runopts& o, const patlist& olds,
                     const patlist& news, size_t block, const splitparams& split) {
  pattables t;
  memset(t.firstbyte, 1, sizeof t.firstbyte);
  t.oldpats = olds;
  t.newpats = news;
  t.newready.assign(news.size(), true);
  for (size_t i = 0; i < olds.size(); i++)
    if (!olds[i].empty()) t.firstbyte[static_cast<unsigned char>(olds[i][0])] = 0;
  return memrun(input, block, 0, 5, [&](stream* in, stream* out, runstats& st, progline* pl) {
    runmulti(in, out, o, t, st, pl, block, split);
  });
}

// Chunks of a few bytes on one to three threads, with replacements up to
// twenty times longer than their match, so that chunks outgrow their
// buffers and write straight out when their turn comes, and others wait;
// the engines read blocks of 1, 2 or 7 bytes or their own size, so that
// block edges fall inside chunks as well.
TEST(SplitRun, ThreadsWriteTheChunksInOrder) {
  std::mt19937 rng(1216);
  const std::string alphabet = "abc\n";
  const splitparams onepass{uint64_t(1) << 40};
  for (int i = 0; i < (SLOWBUILD ? 40 : 100); i++) {
    std::string input = randomtext(rng, 2000, alphabet);
    splitparams split{1 + rng() % 40, 1, 1 + rng() % 6, 1 + unsigned(rng() % 3), true};
    runopts o;
    o.reportON = rng() % 2;
    std::string a = randomtext(rng, 3, alphabet), b = randomtext(rng, 3, alphabet);
    if (a.empty()) a = "a";
    std::string na(rng() % 20, 'X'), nb = randomtext(rng, 8, alphabet);
    const size_t blocks[] = {1, 2, 7, 0};
    size_t block = blocks[i % 4];
    patterns p{a, na};
    std::string want = describe(mutarrun(input, o, p, block, onepass));
    std::string got = describe(mutarrun(input, o, p, block, split));
    ASSERT_EQ(got, want) << "mutar, chunk " << split.chunk << ", threads " << split.threads;
    patlist olds(std::vector<std::string>{a, b}), news(std::vector<std::string>{na, nb});
    want = describe(mutarmrun(input, o, olds, news, block, onepass));
    got = describe(mutarmrun(input, o, olds, news, block, split));
    ASSERT_EQ(got, want) << "mutarm, chunk " << split.chunk << ", threads " << split.threads;
  }
}

// The runs that a split would change, or that are too short for one, go
// through one pass: the job's engine is never called and nothing is
// written.
TEST(SplitRun, RunsThatStayOnePass) {
  auto opts = [](auto set) {
    runopts o;
    set(o);
    return o;
  };
  const splitparams small{2, 4, 1, 1, false};
  const struct {
    const char* name;
    runopts o;
    bool progress;
    std::string input;
    splitparams split;
  } cases[] = {
      {"start bound", opts([](runopts& o) { o.startON = true; }), false, "abcdefgh", small},
      {"end bound", opts([](runopts& o) { o.endON = true; }), false, "abcdefgh", small},
      {"cap", opts([](runopts& o) { o.limitON = true; }), false, "abcdefgh", small},
      {"cycle limit", opts([](runopts& o) { o.maxrepsON = true; }), false, "abcdefgh", small},
      {"progress line", runopts{}, true, "abcdefgh", small},
      {"fewer than four chunks", runopts{}, false, "abcdefg", small},
      {"empty input", runopts{}, false, "", {1, 1, 1, 1, false}},
      {"the longest pattern too long for the default reach", runopts{}, false,
       std::string(40000, 'a'), {10000, 4, 0, 1, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream* in = smemory(c.input, 0);
    stream* out = smemoryout(0);
    int calls = 0;
    splitjob job;
    job.maxlen = 2000;
    job.winners = [](const unsigned char*, size_t, const auto&) {};
    job.runchunk = [&](unsigned, const bytesource&, const bytesink&, runstats&) {
      calls++;
      return runstatus{};
    };
    progline pl;
    runstats st;
    streaminput input{in};
    runstatus status;
    EXPECT_FALSE(splitrun(streamsource(input), streamsink(out),
                          streamopts(c.o, c.progress ? &pl : nullptr, true, 0, c.split), job, st,
                          status));
    EXPECT_EQ(calls, 0);
    sfree(in);
    sfree(out);
  }
  // The same job splits the plain run.
  stream* in = smemory("abcdefgh", 0);
  stream* out = smemoryout(0);
  int calls = 0;
  splitjob job;
  job.maxlen = 1;
  job.winners = [](const unsigned char*, size_t, const auto&) {};
  job.runchunk = [&](unsigned, const bytesource&, const bytesink&, runstats&) {
    calls++;
    return runstatus{};
  };
  runstats st;
  streaminput input{in};
  runstatus status;
  EXPECT_TRUE(splitrun(streamsource(input), streamsink(out), streamopts(runopts{}, nullptr, true,
                                                                        0, small),
                       job, st, status));
  EXPECT_EQ(calls, 4);
  sfree(in);
  sfree(out);
}

// Fault: a file that shrank under a split run read as the end of the chunk
// that met its end, and the chunks after it, read before it shrank, were
// written all the same: the output had holes. Here chunk 1 waits until
// chunk 2 has read its bytes, then cuts the file inside itself and reads
// on. The run must end as one pass that met the cut: chunk 0 and chunk 1
// up to the cut, nothing after it, with the counters of those bytes.
TEST(SplitRun, FileThatShrinksEndsWhereAChunkMeetsItsEnd) {
  tempdir dir;
  const size_t chunk = 1000, cut = chunk + 300;
  std::string input;
  for (char k = 'a'; k < 'a' + 8; k++) input += std::string(chunk, k);
  writefile(dir.file("in"), input);
  descriptorinput file{open(dir.file("in").c_str(), O_RDONLY)};
  ASSERT_GE(file.fd, 0);
  std::string got;
  std::mutex m;
  std::condition_variable cv;
  bool secondread = false;
  splitjob job;
  job.maxlen = 1;
  job.winners = [](const unsigned char*, size_t, const auto&) {};
  // Copies its part to out, a byte and then the rest.
  job.runchunk = [&](unsigned, const bytesource& from, const bytesink& to, runstats& st) {
    unsigned char b[4096];
    int64_t n = from.read(from.context, b, 1);
    if (n <= 0) return runstatus{};
    if (b[0] == 'b') {
      std::unique_lock lock(m);
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return secondread; }));
      EXPECT_EQ(truncate(dir.file("in").c_str(), off_t(cut)), 0);
    }
    do {
      to.write(to.context, b, size_t(n));
      st.bytesread += uint64_t(n);
    } while ((n = from.read(from.context, b, sizeof b)) > 0);
    if (b[0] == 'c') {
      std::lock_guard lock(m);
      secondread = true;
      cv.notify_all();
    }
    return runstatus{};
  };
  engineopts o;
  o.split = {chunk, 4, 1, 2, true};
  runstats st;
  runstatus status;
  EXPECT_TRUE(splitrun(descriptorsource(file), stringsink(got), o, job, st, status));
  EXPECT_EQ(status.fault, runok);
  EXPECT_TRUE(secondread);
  EXPECT_TRUE(got == input.substr(0, cut)) << got.size() << " bytes: " << got.substr(cut, 40);
  EXPECT_EQ(st.bytesread, cut);
  close(file.fd);
}

// The programs split a file named by /i (a few MiB, more than four chunks
// of the default size); the same run through standard input is one pass.
// Output bytes, report counters and exit code must agree.
std::string counters(const std::string& err) {
  std::string keep;
  for (size_t at = 0; at < err.size();) {
    size_t nl = err.find('\n', at);
    std::string line = err.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
    if (line.find("File") == std::string::npos) keep += line;
    at = nl == std::string::npos ? err.size() : nl + 1;
  }
  return keep;
}

std::string bigtext() {
  std::mt19937 rng(7);
  const char* words[] = {"cat ", "dog ", "ca", "t\n", "catcat ", "x", "\r\n", "aaaaaaaa"};
  std::string s;
  while (s.size() < (5u << 20) + 12345) s += words[rng() % 8];
  return s;
}

TEST(SplitRun, ProgramsGiveOnePassBytesAndCounters) {
  tempdir dir;
  const std::string input = bigtext();
  writefile(dir.file("in"), input);
  writefile(dir.file("old"), "catcat\ncat\nt\\x0a\naa\n");
  writefile(dir.file("new"), "C\\x0a\ndog\n\nA\n");
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"mutar", std::string(MUTAR_BIN) + " /m IN '\\x74\\x0a' 'TT'"},
      {"mutar, a pattern that repeats", std::string(MUTAR_BIN) + " /m IN aaa b"},
      {"mutarm, buffered", std::string(MUTARM_BIN) + " /m IN old new"},
      {"mutarm, cycling", std::string(MUTARM_BIN) + " /m /b2 IN old new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](const std::string& in, const std::string& outname) {
      std::string cmd = c.command;
      cmd.replace(cmd.find("IN"), 2, in + " /t /o" + outname);
      return runprog("/bin/sh", {"-c", "cd '" + dir.path + "' && MUTAR_STDIO=binary " + cmd});
    };
    runresult split = run("/iin", "split");
    runresult pass = run("/i/dev/stdin <in", "pass");
    EXPECT_EQ(split.code, pass.code);
    EXPECT_EQ(counters(split.err), counters(pass.err));
    EXPECT_TRUE(readfile(dir.file("split")) == readfile(dir.file("pass")));
    EXPECT_NE(counters(split.err).find("Total Number Replacements Performed"), std::string::npos);
  }
  // Standard output in text mode: each LF of the chunks, written in order
  // through the same stream, becomes CR LF as in one pass.
  const std::string text = "cd '" + dir.path + "' && " + MUTAR_BIN + " /q ";
  EXPECT_EQ(runprog("/bin/sh", {"-c", text + "/iin cat 'd\\x0ag' >tsplit"}).code, 0);
  EXPECT_EQ(runprog("/bin/sh", {"-c", text + "/i/dev/stdin cat 'd\\x0ag' <in >tpass"}).code, 0);
  EXPECT_TRUE(readfile(dir.file("tsplit")) == readfile(dir.file("tpass")));
  EXPECT_GT(readfile(dir.file("tsplit")).size(), input.size());
}

// A replacement line with an illegal escape ends a cycling run where a
// match first uses it, keeping the output before it: the run is one pass,
// as through standard input. A write that fails ends a split run as one
// pass ends.
TEST(SplitRun, FailuresEndAsOnePassEnds) {
  tempdir dir;
  std::string input = bigtext();
  input.insert(3 << 20, "zebra");
  writefile(dir.file("in"), input);
  writefile(dir.file("old"), "cat\nzebra\nd\ne\n");
  writefile(dir.file("new"), "dog\n\\q\nD\nE\n");
  auto sh = [&](const std::string& cmd) {
    return runprog("/bin/sh", {"-c", "cd '" + dir.path + "' && " + cmd});
  };
  const std::string m = MUTARM_BIN;
  runresult split = sh(m + " /b2 /iin /osplit old new");
  runresult pass = sh(m + " /b2 /i/dev/stdin /opass old new <in");
  EXPECT_EQ(split.code, 10);
  EXPECT_EQ(split.code, pass.code);
  EXPECT_EQ(split.err, pass.err);
  EXPECT_TRUE(readfile(dir.file("split")) == readfile(dir.file("pass")));
  EXPECT_GT(readfile(dir.file("split")).size(), size_t(2) << 20);

  for (const std::string& prog : {std::string(MUTAR_BIN) + " /iin /o/dev/full /t cat dog",
                                  m + " /iin /o/dev/full /t old"}) {
    runresult full = sh(prog);
    EXPECT_EQ(full.code, 3) << prog;
    EXPECT_NE(full.err.find("I/O error. Aborting."), std::string::npos) << prog;
  }
}

}  // namespace
