#!/usr/bin/python3
"""The Python module against Python's best options on the same jobs.

usage: bench/pypeers.py [--corpus DIR] [--scale F] [--budget S] [--rounds N]
                        [--cores N] [--jobs m10,m1k,...] [--module DIR]
                        [--mutarm PATH]

Jobs: text.txt with the lists m10, m1k and m100k, and utf8.txt with the
transliteration list mtr, all taken byte for byte (as mutarm /L reads
them). Contenders, each on one core and on --cores (default: every
processor this process may use, through a pool of processes over chunks
cut at line ends, which no pattern holds):
  mutar       the module: Replacer(pairs).replace(data), on its threads
  mutar file  the same from file to file: .replace_file(src, dst), timed
              alone (the files are written and read outside the time)
  chain       bytes.replace once per pair, in list order
  re          one compiled alternation in list order, re.sub with a dict
  ahocorasick pyahocorasick's overlapping matches, the leftmost-first
              parse joined by hand (text decoded as Latin-1)
  translate   str.translate over the decoded text (one-character lists)

Every output is compared byte for byte with the mutarm program's on the
same bytes; a contender whose output differs is shown so and not counted
as the fastest. A slow contender runs
on a prefix of the input cut at a line end: the prefix doubles from 16 KiB
until one run takes budget/8 seconds or the input is whole; that prefix
runs --rounds times and the median counts. MB/s is input bytes over the
replacement alone; the build of each contender's structure is timed apart.
Not part of the tests.
"""
import argparse
import multiprocessing
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def loadpairs(oldpath, newpath):
    """The pairs of two pattern files as mutarm /L reads these: one line
    each, a last line without a line end not used, a missing new line
    removing the match."""
    with open(oldpath, "rb") as f:
        olds = f.read().split(b"\n")[:-1]
    with open(newpath, "rb") as f:
        news = f.read().split(b"\n")[:-1]
    return [(o, news[i] if i < len(news) else b"") for i, o in enumerate(olds)]


def firstwins(pairs):
    """The pairs that can match, in list order: no empty old pattern, no
    repeat of an earlier one."""
    seen = set()
    out = []
    for o, n in pairs:
        if o and o not in seen:
            seen.add(o)
            out.append((o, n))
    return out


# Each contender: build(pairs) -> state or None (not applicable), and
# run(state, data) -> bytes.

def buildchain(pairs):
    return firstwins(pairs)


def runchain(state, data):
    for o, n in state:
        data = data.replace(o, n)
    return data


def buildre(pairs):
    re.purge()  # a build that re's cache answered would not count its compile
    pairs = firstwins(pairs)
    table = dict(pairs)
    rx = re.compile(b"|".join(re.escape(o) for o, _ in pairs))
    return rx, table


def runre(state, data):
    rx, table = state
    return rx.sub(lambda m: table[m[0]], data)


def buildac(pairs):
    import ahocorasick
    a = ahocorasick.Automaton()
    for i, (o, n) in enumerate(firstwins(pairs)):
        k = o.decode("latin-1")
        a.add_word(k, (i, len(k), n.decode("latin-1")))
    a.make_automaton()
    return a


def runac(a, data):
    s = data.decode("latin-1")
    best = {}
    for end, v in a.iter(s):
        start = end - v[1] + 1
        b = best.get(start)
        if b is None or v[0] < b[0]:
            best[start] = v
    out = []
    front = 0
    for start in sorted(best):
        if start >= front:
            _, n, new = best[start]
            out.append(s[front:start])
            out.append(new)
            front = start + n
    out.append(s[front:])
    return "".join(out).encode("latin-1")


def buildtranslate(pairs):
    table = {}
    for o, n in firstwins(pairs):
        try:
            k = o.decode("utf-8")
        except UnicodeDecodeError:
            return None
        if len(k) != 1:
            return None
        table[ord(k)] = n.decode("utf-8")
    return table


def runtranslate(table, data):
    return data.decode("utf-8").translate(table).encode("utf-8")


PEERS = {
    "chain": (buildchain, runchain),
    "re": (buildre, runre),
    "ahocorasick": (buildac, runac),
    "translate": (buildtranslate, runtranslate),
}

# The state and input of the pool's workers, set before the pool forks.
SHARED = {}


def runpiece(span):
    run, state, data = SHARED["run"], SHARED["state"], SHARED["data"]
    return run(state, data[span[0]:span[1]])


def linespans(data, n):
    """About n spans of data, each ending at a line end (or the end)."""
    spans = []
    start = 0
    step = max(1, len(data) // n)
    while start < len(data):
        cut = data.find(b"\n", min(len(data), start + step))
        end = len(data) if cut < 0 else cut + 1
        spans.append((start, end))
        start = end
    return spans


def runpool(run, state, data, cores):
    if cores == 1:
        return run(state, data)
    SHARED.update(run=run, state=state, data=data)
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(cores) as pool:
        return b"".join(pool.map(runpiece, linespans(data, cores * 4)))


def prefix(data, size):
    if size >= len(data):
        return data
    cut = data.find(b"\n", size)
    return data if cut < 0 else data[:cut + 1]


class Reference:
    """The output a job must give: the mutarm program's, on the same bytes."""

    def __init__(self, args, job, work):
        self.args, self.job, self.work = args, job, work
        self.cache = {}

    def __call__(self, data):
        if len(data) in self.cache:
            return self.cache[len(data)]
        src = os.path.join(self.work, "ref.in")
        dst = os.path.join(self.work, "ref.out")
        with open(src, "wb") as f:
            f.write(data)
        # The program takes its first pattern file by a relative name.
        old, new = self.job["lists"]
        subprocess.run([self.args.mutarm, "/q", "/t", "/L", "/b65535", "/l65535", "/i" + src,
                        "/o" + dst, os.path.basename(old), new], cwd=os.path.dirname(old),
                       stderr=subprocess.DEVNULL, check=False)
        with open(dst, "rb") as f:
            out = f.read()
        self.cache[len(data)] = out
        return out


def timed(fn):
    t = time.perf_counter()
    r = fn()
    return r, time.perf_counter() - t


def measure(run, state, data, cores, budget, rounds, wholeonly):
    """Runs on prefixes of data as the budget allows; returns the prefix, its
    output and the median seconds of a run."""
    size = len(data) if wholeonly else 16 * 1024
    while True:
        part = prefix(data, size)
        out, secs = timed(lambda: runpool(run, state, part, cores))
        if secs >= budget / 8 or len(part) == len(data):
            break
        size *= 2
    times = [secs]
    for _ in range(rounds - 1):
        out, secs = timed(lambda: runpool(run, state, part, cores))
        times.append(secs)
    return part, out, statistics.median(times)


def mutarcontenders(work):
    """The module, as (name, build, run, wholeonly): in memory, and from file
    to file. Both run on every processor the process may use (one, when it
    is pinned to one)."""
    import mutar

    def build(p):
        return mutar.Replacer(p)

    def runfile(r, data):
        src, dst = os.path.join(work, "mod.in"), os.path.join(work, "mod.out")
        with open(src, "wb") as f:
            f.write(data)
        t = time.perf_counter()
        r.replace_file(src, dst)
        FILETIMES.append(time.perf_counter() - t)
        with open(dst, "rb") as f:
            return f.read()

    return [("mutar", build, lambda r, data: r.replace(data), True),
            ("mutar file", build, runfile, True)]


# The times of replace_file alone, without writing its input and reading
# its output back.
FILETIMES = []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus")
    ap.add_argument("--scale", type=float, default=0.25)
    ap.add_argument("--budget", type=float, default=8.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cores", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--jobs", default="m10,m1k,m100k,utf8")
    ap.add_argument("--peers", default="chain,re,ahocorasick,translate")
    ap.add_argument("--module", help="folder that holds the built mutar module")
    ap.add_argument("--mutarm", default=os.path.join(REPO, "build", "mutarm"))
    args = ap.parse_args()
    args.mutarm = os.path.abspath(args.mutarm)
    if args.module:
        sys.path.insert(0, os.path.abspath(args.module))
    corpus = args.corpus or f"/tmp/mutar-bench/corpus-{args.scale:g}"
    if not os.path.exists(os.path.join(corpus, "cases.env")):
        subprocess.run([sys.executable, os.path.join(REPO, "..", "shared", "bench", "make_corpus.py"),
                        corpus, "--scale", f"{args.scale:g}"], check=True, stdout=sys.stderr)
    alljobs = {
        "m10": {"input": "text.txt", "lists": ("m10.old", "m10.new")},
        "m1k": {"input": "text.txt", "lists": ("m1k.old", "m1k.new")},
        "m100k": {"input": "text.txt", "lists": ("m100k.old", "m100k.new")},
        "utf8": {"input": "utf8.txt", "lists": ("mtr.old", "mtr.new")},
    }
    cpus = sorted(os.sched_getaffinity(0))
    corecounts = [1] if args.cores == 1 else [1, args.cores]
    print(f"{time.strftime('%Y-%m-%d %H:%M %Z')}, corpus {corpus}, processors {cpus[:args.cores]}")
    print()
    print("| job | contender | cores | input (MB) | build (s) | MB/s | output | module's speed over it |")
    print("|---|---|---:|---:|---:|---:|---|---:|")
    with tempfile.TemporaryDirectory() as work:
        for name in args.jobs.split(","):
            job = dict(alljobs[name])
            job["lists"] = tuple(os.path.join(corpus, f) for f in job["lists"])
            pairs = loadpairs(*job["lists"])
            with open(os.path.join(corpus, job["input"]), "rb") as f:
                data = f.read()
            assert not any(b"\n" in o for o, _ in pairs)
            ref = Reference(args, job, work)
            for cores in corecounts:
                os.sched_setaffinity(0, cpus[:cores])
                rows = []
                contenders = [(p, *PEERS[p], False) for p in args.peers.split(",")]
                if args.module:
                    contenders = mutarcontenders(work) + contenders
                for cname, build, run, wholeonly in contenders:
                    state, buildsecs = timed(lambda: build(pairs))
                    if state is None:
                        continue
                    FILETIMES.clear()
                    part, out, secs = measure(run, state, data, 1 if cname.startswith("mutar") else cores,
                                              args.budget, args.rounds, wholeonly)
                    if FILETIMES:
                        secs = statistics.median(FILETIMES)
                    same = out == ref(part)
                    rows.append((cname, len(part), buildsecs, len(part) / secs / 1e6, same))
                ours = next((r[3] for r in rows if r[0] == "mutar"), None)
                for cname, size, buildsecs, rate, same in rows:
                    ratio = f"{ours / rate:.1f}" if ours and not cname.startswith("mutar") and same else ""
                    print(f"| {name} | {cname} | {cores} | {size / 1e6:.1f} | {buildsecs:.2f} | "
                          f"{rate:.2f} | {'same' if same else 'differs'} | {ratio} |", flush=True)


if __name__ == "__main__":
    main()
