// The calling thread produces the names (the list, the arguments, the
// walks) into an ordered-completion queue; worker threads take them in
// order, run the pattern list over each file and deliver each file's
// result (its message, report line, dry-run line, staged output) on its
// turn.
//
// In place, a worker holds the files it has rewritten, uncommitted, until
// it has a batch of them or finds no name waiting: a syncfs, shared with
// the other workers, then makes the whole batch durable before each file
// takes its place, and the old files are let go on threads of their own
// (see platform/inplace and its DESIGN.md). Written to standard output, a file's output is
// staged in memory up to a bound; past it the worker waits for its turn
// and writes straight out, so memory stays bounded whatever the files
// hold. A file long enough for the engine to split runs alone, on its
// turn, so that its threads and the workers do not crowd the processors.
#include "common/filerun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/namelist.h"
#include "common/orderqueue.h"
#include "common/progress.h"
#include "common/runseam.h"
#include "mutar/run.h"
#include "platform/inplace.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "platform/walk.h"

namespace {

// One thread per file at most this many at once: the temporary-file
// registry has a slot for each.
const unsigned mostthreads = 256;
const size_t stagecap = 1 << 20;

enum itemkind : uint8_t {
  itemnamed,       // a name given: a file argument or a line of the list
  itemwalked,      // a file met in a walk: never followed if it is a link
  itemunreadable,  // a folder of a walk that could not be read
  itemlistfailed,  // the list could not be read through
};

struct item {
  std::string name;
  itemkind kind = itemnamed;
};

struct fileresult {
  uint64_t seq = 0;
  std::string name;
  std::string message;   // a failure, told while outputON is 1
  bool counted = false;  // read through: its counters count
  runstats st;
  std::vector<unsigned char> staged;
  bool direct = false;  // its turn came while it ran; the output went out
  editfile* edit = nullptr;
  runstatus fatal;  // a fault that ends the run
};

// The progress line over the bytes of all files: the engine's steps within
// a file, and what each file leaves below a step carried on to the next.
struct progress {
  progline line;
  uint64_t carry = 0;  // bytes read and not yet a step
  uint64_t reps = 0;   // replacements of the files before
  uint64_t steps = 0;  // steps the current file's run made
};

struct runstate;
void deliver(runstate& rs, fileresult& r);

struct runstate {
  const fileplan& plan;
  const patternlist& list;
  const engineopts& e;
  stream* out;
  orderqueue<item, fileresult> queue;
  size_t batch;
  uint64_t widebytes;  // files at least this long are split by the engine
  progress* prog = nullptr;
  filetotals totals;  // touched only by the item whose turn it is
  bool outfailed = false;

  runstate(const fileplan& plan, const patternlist& list, const engineopts& e, stream* out,
           size_t window, size_t batch, uint64_t widebytes)
      : plan(plan),
        list(list),
        e(e),
        out(out),
        queue(window, [this](fileresult& r) { deliver(*this, r); }),
        batch(batch),
        widebytes(widebytes) {}
};

std::string said(const std::string& name, const std::string& text) {
  return name + ": " + text + "\n";
}

std::string editmessage(editstatus why, const std::string& name, const char* suffix) {
  switch (why) {
    case editmissing:
      return said(name, "cannot be opened.");
    case editfolder:
      return said(name, "is a folder (/r walks it).");
    case editnotregular:
      return said(name, "is not a regular file: left as it is.");
    case editlinked:
      return said(name, "has more than one hard link: left as it is.");
    case editreadonly:
      return said(name, "is not writable: left as it is.");
    case editfolderlocked:
      return said(name, "its folder is not writable: left as it is.");
    case editreadfailed:
      return said(name, "could not be read: left as it is.");
    case editchanged:
      return said(name, "changed while it was read: left as it is.");
    case editwritefailed:
      return said(name, "the new content could not be written: left as it is.");
    case editattrsfailed:
      return said(name, "its extended attributes could not be kept: left as it is.");
    case editbackupfailed:
      return said(name, "the backup " + name + suffix + " could not be made: left as it is.");
    case editrenamefailed:
      return said(name, "the new content could not take its place: left as it is.");
    case editok:
    case editinterrupted:
      break;
  }
  return "";
}

void progressstep(void* context, uint64_t steps, uint64_t numreps) {
  progress& p = *static_cast<progress*>(context);
  p.steps += steps;
  progstep(p.line, steps, p.reps + numreps);
}

// One file's run from in to out. A read or write that fails is the file's
// own; any other fault ends the run.
runfault runone(runstate& rs, fileresult& r, stream* in, const bytesink& out) {
  streaminput input{in};
  engineopts e = rs.e;
  if (rs.prog) {
    rs.prog->steps = 0;
    e.progress = {rs.prog->line.stepbytes, progressstep, rs.prog};
  }
  runstatus s = runlist(rs.list, streamsource(input), out, e, r.st);
  if (rs.prog) {
    rs.prog->reps += r.st.numreps;
    uint64_t stepped = rs.prog->steps * rs.prog->line.stepbytes;
    if (r.st.bytesread > stepped) rs.prog->carry += r.st.bytesread - stepped;
    progcount(rs.prog->line, rs.prog->carry, rs.prog->reps);
  }
  if (s.fault != runok && s.fault != runreadfailed && s.fault != runwritefailed) r.fatal = s;
  return s.fault;
}

struct stagecontext {
  runstate* rs;
  fileresult* r;
};

// The sink of a file written to the run's output: staged until the bound,
// then, on the file's turn, straight out.
bool putstaged(void* context, const unsigned char* p, size_t n) {
  runstate& rs = *static_cast<stagecontext*>(context)->rs;
  fileresult& r = *static_cast<stagecontext*>(context)->r;
  if (!r.direct) {
    if (r.staged.size() + n <= stagecap) {
      r.staged.insert(r.staged.end(), p, p + n);
      return true;
    }
    if (!rs.queue.waitturn(r.seq)) return false;
    r.direct = true;
    if (!swrite(rs.out, r.staged.data(), r.staged.size())) rs.outfailed = true;
    r.staged.clear();
  }
  if (!rs.outfailed && !swrite(rs.out, p, n)) rs.outfailed = true;
  return !rs.outfailed;
}

bool putnothing(void*, const unsigned char*, size_t) { return true; }

const bytesink nosink{nullptr, putnothing};

// A file read and written to the run's output, or read only (/d).
void runtoout(runstate& rs, fileresult& r) {
  if (isfolder(r.name.c_str())) {
    r.message = editmessage(editfolder, r.name, nullptr);
    return;
  }
  stream* in = sopenfile(r.name.c_str());
  if (!in) {
    r.message = editmessage(editmissing, r.name, nullptr);
    return;
  }
  // Read while it grows by this run's own output, it would never end.
  if (!rs.plan.dryON && samefile(in, rs.out)) {
    sclose(in);
    r.message = said(r.name, "is the output of this run: left as it is.");
    return;
  }
  stagecontext context{&rs, &r};
  runfault f = runone(rs, r, in, rs.plan.dryON ? nosink : bytesink{&context, putstaged});
  sclose(in);
  if (f == runreadfailed) r.message = editmessage(editreadfailed, r.name, nullptr);
  r.counted = f == runok;
}

// A file rewritten in place, or looked at as if (/w with /d).
void runinplace(runstate& rs, fileresult& r, bool walked) {
  editstatus why;
  editfile* e = editopen(r.name.c_str(), walked, why);
  if (!e) {
    r.message = editmessage(why, r.name, nullptr);
    return;
  }
  if (rs.plan.dryON) {
    runfault f = runone(rs, r, editinput(e), nosink);
    editclose(e);
    if (f == runreadfailed) r.message = editmessage(editreadfailed, r.name, nullptr);
    r.counted = f == runok;
    return;
  }
  runfault f = runone(rs, r, editinput(e), streamsink(editoutput(e)));
  if (f == runok)
    why = editfinish(e);
  else if (r.fatal.fault != runok)
    why = editinterrupted;
  else
    why = f == runwritefailed ? editwritefailed : editreadfailed;
  if (why != editok) {
    editclose(e);
    r.message = editmessage(why, r.name, rs.plan.suffix);
    return;
  }
  r.counted = true;
  r.edit = e;
}

void deliver(runstate& rs, fileresult& r) {
  filetotals& t = rs.totals;
  if (r.fatal.fault != runok) {
    t.fatal = r.fatal;
    rs.queue.cancel();
    return;
  }
  if (!r.message.empty()) {
    messagebytes(reinterpret_cast<const unsigned char*>(r.message.data()), r.message.size());
    if (t.code == 0) t.code = EXIT_FILESETUP;
  }
  if (!r.counted) return;
  t.files++;
  t.st.bytesread += r.st.bytesread;
  t.st.byteswritten += r.st.byteswritten;
  // Line numbers: the files' line ends add up.
  auto ends = [](uint64_t n) { return n == 0 ? 0 : n - 1; };
  bool any = t.st.linesread > 0 || r.st.linesread > 0;
  uint64_t readends = ends(t.st.linesread) + ends(r.st.linesread);
  uint64_t writtenends = ends(t.st.lineswritten) + ends(r.st.lineswritten);
  t.st.linesread = any ? readends + 1 : 0;
  t.st.lineswritten = any ? writtenends + 1 : 0;
  t.st.numreps += r.st.numreps;
  t.st.numcycles += r.st.numcycles;
  if (rs.plan.reportON)
    sprint(stderror(), "%s: Bytes Read: %llu  Bytes Written: %llu  Replacements: %llu\n",
           r.name.c_str(), (unsigned long long)r.st.bytesread,
           (unsigned long long)r.st.byteswritten, (unsigned long long)r.st.numreps);
  if (rs.plan.dryON && r.st.numreps > 0 &&
      !sprint(rs.out, "%s: %llu replacement%s\n", r.name.c_str(), (unsigned long long)r.st.numreps,
              r.st.numreps == 1 ? "" : "s"))
    rs.outfailed = true;
  if (!r.staged.empty() && !rs.outfailed && !swrite(rs.out, r.staged.data(), r.staged.size()))
    rs.outfailed = true;
  if (rs.outfailed) rs.queue.cancel();
}

// Commits the held files that are rewritten in place, then hands every
// held result back, oldest first. A run that a fault ends commits nothing
// more.
void flush(runstate& rs, std::vector<fileresult>& held) {
  std::vector<editfile*> edits;
  std::vector<size_t> at;
  bool ending = rs.queue.iscancelled();
  for (size_t i = 0; i < held.size(); i++)
    if (held[i].edit && ending) {
      editclose(held[i].edit);
      held[i].edit = nullptr;
    } else if (held[i].edit) {
      edits.push_back(held[i].edit);
      at.push_back(i);
    }
  std::vector<editstatus> results(edits.size());
  editcommit(edits.data(), edits.size(), rs.plan.suffix, results.data());
  for (size_t k = 0; k < edits.size(); k++) {
    editclose(edits[k]);
    fileresult& r = held[at[k]];
    r.edit = nullptr;
    if (results[k] != editok) {
      r.counted = false;
      r.message = editmessage(results[k], r.name, rs.plan.suffix);
    }
  }
  for (fileresult& r : held) rs.queue.done(r.seq, std::move(r));
  held.clear();
}

// Takes names and runs them until the queue ends, or with untilnoneON
// until no name is waiting. Holding files uncommitted, it waits only a
// moment for the next name.
void work(runstate& rs, bool untilnoneON) {
  std::vector<fileresult> held;
  for (;;) {
    item it;
    uint64_t seq;
    takewait wait = untilnoneON ? takenow : held.empty() ? takeforever : takebriefly;
    takestep step = rs.queue.take(it, seq, wait);
    if (step == takenone) {
      flush(rs, held);
      if (untilnoneON) break;
      continue;
    }
    if (step == takeended) break;
    fileresult r;
    r.seq = seq;
    r.name = std::move(it.name);
    if (it.kind == itemunreadable) {
      r.message = said(r.name, "the folder cannot be read.");
    } else if (it.kind == itemlistfailed) {
      r.message = "Error when reading the list of file names.\n";
    } else {
      // A file the engine splits waits for its turn and runs alone.
      if (rs.widebytes > 0 && filesize(r.name.c_str()) >= int64_t(rs.widebytes)) {
        flush(rs, held);
        if (!rs.queue.waitturn(seq)) break;
        r.direct = true;
      }
      if (rs.plan.inplaceON)
        runinplace(rs, r, it.kind == itemwalked);
      else
        runtoout(rs, r);
    }
    bool named = r.edit && editnamed(r.edit);
    held.push_back(std::move(r));
    if (held.size() >= rs.batch || named || held.back().direct) flush(rs, held);
  }
  flush(rs, held);
}

void worker(void* p) { work(*static_cast<runstate*>(p), false); }

struct producer {
  runstate& rs;
  unsigned wanted;
  bool gatherON;  // the names are gathered first, for a progress line's length
  std::vector<workerthread*> threads;
  std::vector<item> gathered;
  uint64_t put = 0;

  // Puts an item in; one more thread starts while there are fewer than
  // items. Where no thread can be had, the calling thread runs the item.
  bool give(std::string name, itemkind kind) {
    if (gatherON) {
      gathered.push_back(item{std::move(name), kind});
      return true;
    }
    if (threads.size() < wanted && threads.size() <= put) {
      if (workerthread* t = startthread(worker, &rs)) threads.push_back(t);
    }
    put++;
    if (!rs.queue.put(item{std::move(name), kind})) return false;
    if (threads.empty()) work(rs, true);
    return !rs.queue.iscancelled();
  }

  // A name: a folder is walked with /r, anything else is a file.
  bool name(const std::string& n) {
    if (!rs.plan.walkON || !isfolder(n.c_str())) return give(n, itemnamed);
    folderwalk* w = walkstart(n.c_str());
    if (!w) return give(n, itemunreadable);
    std::string path;
    bool going = true;
    for (walkstep s; going && (s = walknext(w, path)) != walkend;)
      going = give(path, s == walkfile ? itemwalked : itemunreadable);
    walkclose(w);
    return going;
  }
};

}  // namespace

filetotals runfiles(const fileplan& plan, const patternlist& list, const engineopts& e,
                    stream* out) {
  stream* names = nullptr;
  if (plan.list) {
    names = *plan.list ? sopenfile(plan.list) : stdinput();
    if (!names) fail(EXIT_FILESETUP, "Error when opening the list of file names.\n");
  }
  unsigned threads = usablecores();
  // A progress line is one line on one console: its files run in turn.
  if (plan.pctstep > 0) threads = 1;
  threads = std::min(threads, mostthreads);
  size_t batch = plan.inplaceON && !plan.dryON ? editbatch(threads) : 1;
  if (plan.inplaceON) trapinterrupts();
  uint64_t wide = cansplit(e) && usablecores() > 1 ? e.split.chunk * e.split.fewest : 0;
  runstate rs(plan, list, e, out, threads * (batch + 1) * 2, batch, wide);
  producer p{rs, threads, plan.pctstep > 0, {}, {}};
  bool going = true;
  if (names) {
    namelist l;
    listopen(l, names);
    std::string n;
    for (liststep s; going && (s = listnext(l, n)) != listend;) {
      going = s == listname && p.name(n);
      if (s == listfailed) p.give("", itemlistfailed);
    }
    if (names != stdinput()) sclose(names);
  }
  for (size_t i = 0; going && i < plan.names.size(); i++) going = p.name(plan.names[i]);
  progress prog;
  if (p.gatherON) {
    int64_t total = 0;
    for (const item& it : p.gathered) total += std::max<int64_t>(filesize(it.name.c_str()), 0);
    progstart(prog.line, total, plan.pctstep);
    rs.prog = &prog;
    p.gatherON = false;
    for (item& it : p.gathered)
      if (!p.give(std::move(it.name), it.kind)) break;
  }
  rs.queue.close();
  for (workerthread* t : p.threads) jointhread(t);
  if (plan.inplaceON && !plan.dryON) editsettle();
  if (rs.prog) progend(prog.line, prog.reps);
  if (rs.outfailed) ioabort();
  return rs.totals;
}

std::string filereportnames(const fileplan& plan, const char* outname, uint64_t files) {
  const char* to = plan.inplaceON && !plan.dryON ? "<in place>" : plan.dryON ? "<none>" : outname;
  return "Input Files: " + std::to_string(files) + "\nOutput File: " + to + "\n";
}
