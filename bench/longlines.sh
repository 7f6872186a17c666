#!/usr/bin/env bash
# Long pattern lines in mutarm: the time a threshold (/p, /e, /E) adds to a
# run, and the peak memory of loading lists of long or many lines. Runs one
# or more builds of mutarm side by side on the same files and prints one
# Markdown table: the median of N runs and the peak RSS of one run under
# /usr/bin/time. Not part of the tests or of CI.
#
# usage: bench/longlines.sh [--runs N] [--limit S] [--no-memory] MUTARM...
#   MUTARM      built programs to compare, e.g. an older build and build/mutarm
#   --runs N    timed runs per command; default 5
#   --limit S   a command over S seconds is stopped and shows as such; default 60
#   --no-memory only the threshold rows
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/lib.sh"

runs=5
limit=60
memory=1
progs=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --no-memory) memory=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) progs+=("$1"); shift ;;
  esac
done
[ ${#progs[@]} -gt 0 ] || { echo "longlines.sh: name at least one mutarm" >&2; exit 2; }
for k in "${!progs[@]}"; do progs[$k]=$(realpath "${progs[$k]}"); done
benchwork mutar-longlines

python3 - "$work" <<'EOF'
import sys
d = sys.argv[1]
def write(name, data):
    with open(f"{d}/{name}", "wb") as f:
        f.write(data)
# 2 MB of 'a' with one newline in its middle, so that /E1 ends the range
# there as /e1000000 does.
write("in", b"a" * 1000000 + b"\n" + b"a" * 999999)
write("abc", b"abc")
# Two 20,000-byte lines that fail on their last byte at every position.
write("two20k", b"a" * 20000 + b"b\n" + b"a" * 19999 + b"c\n")
# 40 lines of 250,000 bytes, each failing on its last byte.
tails = b"bcdefghijklmnopqrstuvwxyzBCDEFGHIJKLMNOP"
write("forty250k", b"".join(b"a" * 249999 + bytes([t]) + b"\n" for t in tails))
# 40 lines, line i 250,000 - i a's and then one of 20 letters: each line
# ends with the one 20 lines on, so that reversed the two share a stretch
# of about 250,000 bytes, the shorter ending inside the longer.
write("fortyshift", b"".join(b"a" * (250000 - i) + bytes([98 + i % 20]) + b"\n"
                             for i in range(40)))
# Ten lines of 1 MB that share nothing after their first byte.
import random
r = random.Random(18)
write("ten1m", b"".join(bytes(r.randrange(97, 123) for _ in range(1 << 20)) + b"\n"
                        for _ in range(10)))
write("million", b"".join(b"w%07d\n" % i for i in range(1000000)))
write("two5m", b"".join(bytes(r.randrange(97, 123) for _ in range(5000000)) + b"\n"
                        for _ in range(2)))
EOF
# A name that begins with a slash reads as an option: the files are named
# from inside their folder.
cd "$work"

echo "| list | options | program | median s | peak RSS MiB |"
echo "|---|---|---|---:|---:|"
row() {  # list, options (one word or empty), program, extra arguments...
  local list=$1 opt=$2 prog=$3
  shift 3
  local args=(/q /iin /o/dev/null /t "$@")
  if [ -n "$opt" ]; then args+=("$opt"); fi
  args+=("$list")
  local s first
  first=$(timed "$limit" "$prog" "${args[@]}")
  if [ "$first" = over ]; then
    printf '| %s | %s | %s | over %s s | |\n' "$list" "${opt:-none}" "$prog" "$limit"
    return
  fi
  s=$(for _ in $(seq "$runs"); do timed "$limit" "$prog" "${args[@]}"; done | median)
  local kb
  /usr/bin/time -o rss -f %M "$prog" "${args[@]}" >/dev/null 2>&1 || true
  kb=$(tail -1 rss)
  printf '| %s | %s | %s | %s | %.1f |\n' "$list" "${opt:-none}" "$prog" "$s" "$(echo "$kb / 1024" | bc -l)"
}
for list in two20k forty250k; do
  for opt in "" /p10 /e1000000 /E1; do
    for prog in "${progs[@]}"; do row "$list" "$opt" "$prog" /l300000; done
  done
done
[ $memory = 1 ] || exit 0
# Loading alone: the input holds no byte that begins a pattern.
memrow() {  # list, program, options...
  local list=$1 prog=$2
  shift 2
  local out
  /usr/bin/time -o rss -f '%e %M' "$prog" /q /iabc /o/dev/null /t "$@" "$list" >/dev/null 2>&1 ||
    true
  out=$(tail -1 rss)
  printf '| %s load | %s | %s | %s | %.1f |\n' "$list" "$*" "$prog" "${out% *}" \
    "$(echo "${out#* } / 1024" | bc -l)"
}
for prog in "${progs[@]}"; do
  memrow ten1m "$prog" /L /l4294967295
  memrow forty250k "$prog" /l300000
  memrow fortyshift "$prog" /L /l4294967295 /b1
  memrow fortyshift "$prog" /L /l4294967295 /b1 /p10
  memrow million "$prog"
  memrow two5m "$prog" /L /l4294967295
  memrow two5m "$prog" /L /l4294967295 /p10
done
