#!/usr/bin/env bash
# Small stacks: how often each program runs to its end under `ulimit -s`
# of a few KiB, beside /bin/true, and the margin with address
# randomisation off: the most bytes of environment under which it still
# runs with a stack of 16 KiB (the more, the less stack it takes; the
# arguments take their share too). A split run on a named file of 6 MB
# and one pass through a descriptor name, for mutar and for mutarm with
# the corpus's list of 100,000 lines. Prints one Markdown table per build.
# Not part of the tests or of CI.
#
# usage: bench/smallstack.sh [--runs N] [--scale F] [--corpus DIR] BUILD_DIR...
#   BUILD_DIR   folders that hold mutar and mutarm, e.g. main's and this one's
#   --runs N    runs per stack size; default 40
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/lib.sh"

runs=40 scale=0.25 corpus= builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) builds+=("$(realpath "$1")"); shift ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || { echo "smallstack.sh: name at least one build folder" >&2; exit 2; }
benchcorpus "$scale" "$corpus"
benchwork mutar-smallstack
head -c 6000000 "$corpus/text.txt" >"$work/in"
cp "$corpus/m100k.old" "$corpus/m100k.new" "$work/"
cd "$work"

# ok KIB CMD...: how many of the runs end with exit 0 or 1 under a stack
# of KIB KiB.
ok() {
  local kib=$1 n=0
  shift
  for _ in $(seq "$runs"); do
    if (ulimit -s "$kib" && exec "$@" <in >/dev/null 2>&1); then n=$((n + 1)); fi
  done 2>/dev/null
  echo "$n"
}
# margin CMD...: bytes of environment, to 16, that a run under 16 KiB
# takes and still ends; without randomisation every run is the same.
margin() {
  local lo=0 hi=16384 mid
  while [ $((hi - lo)) -gt 16 ]; do
    mid=$(((lo + hi) / 2))
    if (PAD=$(head -c "$mid" /dev/zero | tr '\0' x) setarch "$(uname -m)" -R \
      bash -c 'ulimit -s 16 && exec "$@" <in >/dev/null 2>&1' sh "$@") 2>/dev/null; then
      lo=$mid
    else
      hi=$mid
    fi
  done
  echo "$lo"
}

for b in "${builds[@]}"; do
  echo
  echo "$b, $runs runs a size"
  echo
  echo "| program | run | 12 KiB | 16 KiB | 20 KiB | margin at 16 KiB (bytes) |"
  echo "|---|---|---:|---:|---:|---:|"
  row() {  # name, run, command...
    local name=$1 what=$2
    shift 2
    printf '| %s | %s | %s/%s | %s/%s | %s/%s | %s |\n' "$name" "$what" \
      "$(ok 12 "$@")" "$runs" "$(ok 16 "$@")" "$runs" "$(ok 20 "$@")" "$runs" "$(margin "$@")"
  }
  row /bin/true - /bin/true
  row mutar split "$b/mutar" /q /iin /o/dev/null /t the THE
  row mutar "one pass" "$b/mutar" /q /i/dev/stdin /o/dev/null /t the THE
  row mutarm "split, 100,000 lines" "$b/mutarm" /q /iin /o/dev/null /t m100k.old m100k.new
  row mutarm "one pass, 100,000 lines" "$b/mutarm" /q /i/dev/stdin /o/dev/null /t m100k.old m100k.new
done
