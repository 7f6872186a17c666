#!/usr/bin/env bash
# One core against every core: runs the full-scale cases of split runs
# (mutar S1 and S2, mutarm m10, m1k, m100k and the transliteration list,
# file to file) once on one processor (taskset -c N) and once on all the
# processors the shell may use, side by side, and beside them the floors
# of the copy: cat, one dd of the whole input, and bench/partcopy, the
# file copied in N parts by N threads at their own offsets (N the
# processors the run may use). Prints a Markdown table: medians of
# hyperfine runs (set-up included), their ratio, and the peak RSS and the
# minor page faults of one run each way (/usr/bin/time). Each run writes
# a new output file: the last run's is removed first, outside the timing,
# since emptying a file whose pages the kernel is still writing back waits
# for them (10 to 25 ms of a 200 MiB output on the machine of 2027-01-03).
# Not part of the tests or of CI.
#
# usage: bench/cores.sh [--scale F] [--corpus DIR] [--runs N] [--core N]
#   --scale F     corpus scale (1 = 200 MiB of text); default 1
#   --corpus DIR  corpus directory; default /tmp/mutar-bench/corpus-F
#   --runs N      timed runs per command after one warm-up; default 5
#   --core N      the processor of the one-core runs; default 0
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/lib.sh"

scale=1
corpus=
runs=5
core=0
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "cores.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
benchwork mutar-cores
command -v hyperfine >/dev/null || { say "hyperfine is required"; exit 1; }
benchbuild partcopy
benchcorpus "$scale" "$corpus"
cores=$(nproc)
in=$corpus/text.txt

# case NAME CMD: CMD (run in the corpus folder, writing $work/out) on one
# core and on all, outputs compared, times and peaks recorded.
rows=$work/rows
printf '| case | 1 core (s) | %s cores (s) | speed-up | peak RSS 1 / %s cores (KB) | minor faults 1 / %s cores |\n|---|---:|---:|---:|---:|---:|\n' \
  "$cores" "$cores" "$cores" >"$rows"
case_() {
  local name=$1 cmd=$2 one all rss1 rssn flt1 fltn
  say "-- $name"
  rm -f "$work/out"
  (cd "$corpus" && /usr/bin/time -f '%M %R' -o "$work/t1" taskset -c "$core" bash -c "$cmd" 2>/dev/null && mv "$work/out" "$work/out1")
  (cd "$corpus" && /usr/bin/time -f '%M %R' -o "$work/tn" bash -c "$cmd" 2>/dev/null)
  cmp -s "$work/out" "$work/out1" || { say "   outputs differ"; exit 1; }
  read -r rss1 flt1 < <(tail -n1 "$work/t1")
  read -r rssn fltn < <(tail -n1 "$work/tn")
  (cd "$corpus" && hyperfine --style none --shell bash -i --warmup 1 --runs "$runs" \
     --prepare "rm -f '$work/out'" \
     --export-json "$work/hf.json" "taskset -c $core bash -c \"$cmd\"" "$cmd" >/dev/null 2>"$work/hf.err") ||
    { cat "$work/hf.err" >&2; exit 1; }
  one=$(hfmedian "$work/hf.json" 0) all=$(hfmedian "$work/hf.json" 1)
  printf '| %s | %.3f | %.3f | %.2f | %s / %s | %s / %s |\n' "$name" "$one" "$all" \
    "$(python3 -c "print($one / $all)")" "$rss1" "$rssn" "$flt1" "$fltn" >>"$rows"
  say "   $one s / $all s"
}

case_ "S1 (mutar, rare word)" "'$MUTAR' /q /t '/i$in' '/o$work/out' '$(hexesc "$S1_OLD")' '$(hexesc "$S1_NEW")'"
case_ "S2 (mutar, common word)" "'$MUTAR' /q /t '/i$in' '/o$work/out' '$(hexesc "$S2_OLD")' '$(hexesc "$S2_NEW")'"
case_ "m10 (mutarm /L /b65535)" "'$MUTARM' /q /t /L /b65535 '/i$in' '/o$work/out' m10.old m10.new"
case_ "m1k (mutarm /L /b65535)" "'$MUTARM' /q /t /L /b65535 '/i$in' '/o$work/out' m1k.old m1k.new"
case_ "m100k (mutarm /L, cycling)" "'$MUTARM' /q /t /L '/i$in' '/o$work/out' m100k.old m100k.new"
case_ "utf8 transliteration (mutarm /L /b65535)" \
  "'$MUTARM' /q /t /L /b65535 '/i$corpus/$TR_IN' '/o$work/out' mtr.old mtr.new"
# The floors: cat and one dd, one thread each either way, and the copy in
# as many parts, each by a thread of its own, as the processors it may use.
case_ "floor: cat" "cat '$in' >'$work/out'"
case_ "floor: dd bs=1M" "dd if='$in' of='$work/out' bs=1M status=none"
case_ "floor: copy in N parts by N threads" \
  "'$bdir/obj/bench/partcopy' '$in' '$work/out' 0 1 >/dev/null"

printf '\n%s, %s, scale %s, %s runs each, %s processors\n\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" \
  "$(git -C "$benchrepo" rev-parse --short HEAD)" "$scale" "$runs" "$cores"
cat "$rows"
