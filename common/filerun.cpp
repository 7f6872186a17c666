// The calling thread produces the names (the list, the arguments, the
// walks) into an ordered-completion queue; worker threads take them in
// order, run the engine over each file and deliver each file's result
// (its message, report line, dry-run line, staged output) on its turn.
//
// In place, a worker holds the files it has rewritten, uncommitted, until
// it has a batch of them or finds no name waiting: one syncfs then makes
// the whole batch durable before each file takes its place (see
// platform/inplace). Written to standard output, a file's output is
// staged in memory up to a bound; past it the worker waits for its turn
// and writes straight out, so memory stays bounded whatever the files
// hold. A file long enough for the engine to split runs alone, on its
// turn, so that its threads and the workers do not crowd the processors.
#include "common/filerun.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/exitcodes.h"
#include "common/msg.h"
#include "common/namelist.h"
#include "common/orderqueue.h"
#include "platform/inplace.h"
#include "platform/platform.h"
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
};

struct runstate {
  const fileplan& plan;
  const fileengine& engine;
  stream* out;
  orderqueue<item> queue;
  size_t batch;
  filetotals totals;  // touched only by the item whose turn it is
  bool outfailed = false;

  runstate(const fileplan& plan, const fileengine& engine, stream* out, size_t window, size_t batch)
      : plan(plan), engine(engine), out(out), queue(window), batch(batch) {}
};

std::string said(const std::string& name, const char* text) { return name + ": " + text + "\n"; }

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
      return said(name,
                  ("the backup " + name + suffix + " could not be made: left as it is.").c_str());
    case editrenamefailed:
      return said(name, "the new content could not take its place: left as it is.");
    case editok:
    case editinterrupted:
      break;
  }
  return "";
}

struct stagecontext {
  runstate* rs;
  fileresult* r;
};

// The sink of a file written to the run's output: staged until the bound,
// then, on the file's turn, straight out.
void putstaged(void* context, const unsigned char* p, size_t n) {
  runstate& rs = *static_cast<stagecontext*>(context)->rs;
  fileresult& r = *static_cast<stagecontext*>(context)->r;
  if (rs.outfailed) return;
  if (!r.direct) {
    if (r.staged.size() + n <= stagecap) {
      r.staged.insert(r.staged.end(), p, p + n);
      return;
    }
    if (!rs.queue.waitturn(r.seq)) return;
    r.direct = true;
    if (!swrite(rs.out, r.staged.data(), r.staged.size())) rs.outfailed = true;
    r.staged.clear();
  }
  if (!rs.outfailed && !swrite(rs.out, p, n)) rs.outfailed = true;
}

void putnothing(void*, const unsigned char*, size_t) {}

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
  stream* sink = rs.plan.dryON ? ssink(putnothing, nullptr) : ssink(putstaged, &context);
  bool ok = rs.engine(in, sink, r.st);
  sclose(sink);
  sclose(in);
  if (!ok && !rs.outfailed) r.message = editmessage(editreadfailed, r.name, nullptr);
  r.counted = ok;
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
    stream* sink = ssink(putnothing, nullptr);
    r.counted = rs.engine(editinput(e), sink, r.st);
    sclose(sink);
    editclose(e);
    if (!r.counted) r.message = editmessage(editreadfailed, r.name, nullptr);
    return;
  }
  if (!rs.engine(editinput(e), editoutput(e), r.st))
    why = serror(editoutput(e)) ? editwritefailed : editreadfailed;
  else
    why = editfinish(e);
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
  if (!r.message.empty()) {
    messagebytes(reinterpret_cast<const unsigned char*>(r.message.data()), r.message.size());
    if (t.code == 0) t.code = EXIT_FILESETUP;
  }
  if (!r.counted) return;
  t.files++;
  t.st.bytesread += r.st.bytesread;
  t.st.byteswritten += r.st.byteswritten;
  // Line numbers: each file's count of line ends adds up.
  auto ends = [](uint64_t n) { return n == 0 ? 0 : n - 1; };
  uint64_t readends = ends(t.st.linesread) + ends(r.st.linesread);
  uint64_t writtenends = ends(t.st.lineswritten) + ends(r.st.lineswritten);
  bool any = t.st.linesread > 0 || r.st.linesread > 0;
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
}

// Commits the held files that are rewritten in place, then delivers every
// held result on its turn.
void flush(runstate& rs, std::vector<fileresult>& held) {
  std::vector<editfile*> edits;
  std::vector<size_t> at;
  for (size_t i = 0; i < held.size(); i++)
    if (held[i].edit) {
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
  for (fileresult& r : held) {
    if (!r.direct && !rs.queue.waitturn(r.seq)) continue;
    deliver(rs, r);
    if (rs.outfailed) rs.queue.cancel();
    rs.queue.passturn(r.seq);
  }
  held.clear();
}

// Takes names and runs them until the queue ends, or with untilnoneON
// until no name is waiting.
void work(runstate& rs, bool untilnoneON) {
  std::vector<fileresult> held;
  for (;;) {
    item it;
    uint64_t seq;
    takestep step = rs.queue.take(it, seq, held.empty() && !untilnoneON);
    if (step == takenone && untilnoneON) break;
    if (step == takenone) {
      flush(rs, held);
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
      bool wide = rs.plan.widebytes > 0 && filesize(r.name.c_str()) >= int64_t(rs.plan.widebytes);
      if (wide) {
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
  std::vector<workerthread*> threads;
  unsigned wanted;
  uint64_t put = 0;

  // Puts an item in; one more thread starts while there are fewer than
  // items. Where no thread can be had, the calling thread runs the item.
  bool give(std::string name, itemkind kind) {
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

filetotals runfiles(const fileplan& plan, const fileengine& engine, stream* out) {
  stream* list = nullptr;
  if (plan.list) {
    list = *plan.list ? sopen(plan.list, "rb") : stdinput();
    if (!list) fail(EXIT_FILESETUP, "Error when opening the list of file names.\n");
  }
  unsigned threads = plan.threads ? plan.threads : usablecores();
  if (threads > mostthreads) threads = mostthreads;
  size_t batch = plan.inplaceON && !plan.dryON ? editbatch(threads) : 1;
  if (plan.inplaceON) trapinterrupts();
  runstate rs(plan, engine, out, threads * (batch + 1) * 2, batch);
  producer p{rs, {}, threads};
  bool going = true;
  if (list) {
    namelist l;
    listopen(l, list);
    std::string n;
    for (liststep s; going && (s = listnext(l, n)) != listend;) {
      going = s == listname && p.name(n);
      if (s == listfailed) p.give("", itemlistfailed);
    }
    if (list != stdinput()) sclose(list);
  }
  for (size_t i = 0; going && i < plan.names.size(); i++) going = p.name(plan.names[i]);
  rs.queue.close();
  for (workerthread* t : p.threads) jointhread(t);
  if (rs.outfailed) ioabort();
  return rs.totals;
}

std::string filereportnames(const fileplan& plan, const char* outname, uint64_t files) {
  const char* to = plan.inplaceON && !plan.dryON ? "<in place>" : plan.dryON ? "<none>" : outname;
  return "Input Files: " + std::to_string(files) + "\nOutput File: " + to + "\n";
}
