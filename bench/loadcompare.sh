#!/usr/bin/env bash
# Times the set-up of a 1,000,000-line pattern list for two builds of mutarm
# side by side, the runs alternating so that both see the same machine
# load: the list of bench/run.sh (distinct runs of 1 to 4 words of
# text.txt), /L, over one line of input. Not part of the tests.
#
# usage: bench/loadcompare.sh BEFORE_MUTARM AFTER_MUTARM CORPUS_DIR [RUNS]
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/lib.sh"
before=$(realpath "$1") after=$(realpath "$2") corpus=$(realpath "$3") runs=${4:-10}
benchwork mutar-load
millionlist "$corpus/text.txt" "$work"
head -n1 "$corpus/text.txt" >"$work/oneline.txt"
echo "lines: $(wc -l <"$work/m1m.old")"
cd "$work"
# Alternating runs, the medians of wall time, CPU time (user + system) and
# peak memory; without /q, so the after build also prints its warnings (to
# /dev/null).
python3 - "$before" "$after" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
builds = {"before": sys.argv[1], "after": sys.argv[2]}
runs = int(sys.argv[3])
got = {name: [] for name in builds}
for i in range(runs + 1):
    for name, prog in builds.items():
        start = time.monotonic()
        p = subprocess.Popen([prog, "/t", "/L", "/ioneline.txt", "/oout", "m1m.old", "m1m.new"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        assert os.waitstatus_to_exitcode(status) in (0, 1), name
        if i > 0:  # the first round warms the cache
            got[name].append((wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024))
for name, rows in got.items():
    med = [statistics.median(r[k] for r in rows) for k in range(3)]
    print(f"{name}: median wall {med[0]:.3f} s, cpu {med[1]:.3f} s, peak {med[2]:.1f} MB ({runs} runs)")
b = [statistics.median(r[k] for r in got["before"]) for k in range(3)]
a = [statistics.median(r[k] for r in got["after"]) for k in range(3)]
print(f"after/before: wall {a[0] / b[0]:.3f}, cpu {a[1] / b[1]:.3f}, peak {a[2] / b[2]:.3f}")
PY
"$after" /t /L /ioneline.txt /oout m1m.old m1m.new 2>&1 >/dev/null | tr -d '\r' | sed -n '4,$p'
