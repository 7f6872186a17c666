#!/usr/bin/env bash
# Times two builds of both programs on the cases of bench/run.sh, side by
# side: each round runs every command once with the one build, then with
# the other, so that both see the same machine load. Prints one Markdown
# table of medians (wall time) and the ratio after/before. Outputs are
# compared byte for byte; each run writes a new output file. With --null
# they go to /dev/null instead, for the run without the cost of writing a
# file (against a scan that writes nothing), and are not compared. Not
# part of the tests.
#
# usage: bench/sidebyside.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [--scale F]
#                            [--rounds N] [--corpus DIR] [--null]
#   each build dir holds mutar and mutarm (a Release build: see run.sh)
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/lib.sh"
before=$(realpath "$1") after=$(realpath "$2")
shift 2
scale=0.25 rounds=7 null=0 corpus=
while [ $# -gt 0 ]; do
  case $1 in
    --null) null=1; shift ;;
    --scale) scale=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    *) echo "sidebyside.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
benchcorpus "$scale" "$corpus"
benchwork mutar-sbs
advlist "$work"
cp "$corpus"/m*.old "$corpus"/m*.new "$work/"

python3 - "$before" "$after" "$rounds" "$corpus" "$work" "$null" <<'PY'
import os, statistics, subprocess, sys, time, filecmp
before, after, rounds, corpus, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
null = sys.argv[6] == "1"
env = dict(l.split("=", 1) for l in open(f"{corpus}/cases.env").read().split("\n") if "=" in l)
def esc(h): return "".join("\\x" + h[i:i + 2] for i in range(0, len(h), 2))
cases = []
for n in range(1, 6):
    cases.append((f"S{n}", "mutar", ["/q", "/t", f"/i{corpus}/{env[f'S{n}_IN']}", "/o{out}",
                                      esc(env[f"S{n}_OLD"]), esc(env[f"S{n}_NEW"])]))
for s in ["m10", "m1k", "m100k"]:
    b = [] if s == "m100k" else ["/b65535"]
    cases.append((s, "mutarm", ["/q", "/t", "/L", *b, f"/i{corpus}/text.txt", "/o{out}", f"{s}.old", f"{s}.new"]))
# /l2000: the first line (1,000 bytes and its newline) is read whole by a
# build that cuts pattern lines at /l too, so both builds run the same list.
cases.append(("adversarial", "mutarm", ["/q", "/t", "/L", "/l2000", f"/i{corpus}/aaaa.txt", "/o{out}",
                                        "adv.old", "adv.new"]))
if os.path.exists(f"{corpus}/utf8.txt"):
    cases.append(("utf8-translit", "mutarm", ["/q", "/t", "/L", "/b65535", f"/i{corpus}/utf8.txt", "/o{out}",
                                              "mtr.old", "mtr.new"]))
    for f in ["mtr.old", "mtr.new"]:
        subprocess.run(["cp", f"{corpus}/{f}", work])
print("| case | before (ms) | after (ms) | after/before |")
print("|---|---:|---:|---:|")
for name, prog, args in cases:
    got = {"before": [], "after": []}
    outs = {}
    for r in range(rounds + 1):
        for tag, d in (("before", before), ("after", after)):
            out = "/dev/null" if null else f"{work}/{tag}.out"
            cmd = [f"{d}/{prog}"] + [a.replace("{out}", out) for a in args]
            # A new file each run: emptying the last run's output waits for
            # the pages the kernel is still writing back.
            if not null and os.path.exists(out): os.unlink(out)
            t = time.monotonic()
            rc = subprocess.run(cmd, cwd=work, stderr=subprocess.DEVNULL).returncode
            t = time.monotonic() - t
            if rc > 1: sys.exit(f"{name}: {tag} exited {rc}")
            if r: got[tag].append(t * 1000)
    if not null and not filecmp.cmp(f"{work}/before.out", f"{work}/after.out", shallow=False):
        sys.exit(f"{name}: the outputs differ")
    b, a = statistics.median(got["before"]), statistics.median(got["after"])
    print(f"| {name} | {b:.1f} | {a:.1f} | {a / b:.3f} |", flush=True)
PY
