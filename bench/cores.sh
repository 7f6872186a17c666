#!/usr/bin/env bash
# One core against every core: runs the full-scale cases of split runs
# (mutar S1 and S2, mutarm m1k and m100k, file to file) once on processor 0
# (taskset -c 0) and once on all the processors the shell may use, side by
# side, and beside them the copy that bounds a single-pattern run: one dd
# of the whole input against two dd halves at once. Prints a Markdown
# table: medians of hyperfine runs (set-up included), their ratio, and the
# peak RSS of one run each way (/usr/bin/time). Not part of the tests or
# of CI.
#
# usage: bench/cores.sh [--scale F] [--corpus DIR] [--runs N]
#   --scale F     corpus scale (1 = 200 MiB of text); default 1
#   --corpus DIR  corpus directory; default /tmp/mutar-bench/corpus-F
#   --runs N      timed runs per command after one warm-up; default 5
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/lib.sh"

scale=1
corpus=
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "cores.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
benchwork mutar-cores
command -v hyperfine >/dev/null || { say "hyperfine is required"; exit 1; }
benchbuild
benchcorpus "$scale" "$corpus"
cores=$(nproc)
in=$corpus/text.txt
size=$(stat -c %s "$in")
half=$(( (size + 1048575) / 1048576 / 2 ))

# case NAME CMD: CMD (run in the corpus folder, writing $work/out) on one
# core and on all, outputs compared, times and peaks recorded.
rows=$work/rows
printf '| case | 1 core (s) | %s cores (s) | speed-up | peak RSS 1 / %s cores (KB) |\n|---|---:|---:|---:|---:|\n' \
  "$cores" "$cores" >"$rows"
case_() {
  local name=$1 cmd=$2 one all rss1 rssn
  say "-- $name"
  (cd "$corpus" && /usr/bin/time -f %M -o "$work/t1" taskset -c 0 bash -c "$cmd" 2>/dev/null && mv "$work/out" "$work/out1")
  (cd "$corpus" && /usr/bin/time -f %M -o "$work/tn" bash -c "$cmd" 2>/dev/null)
  cmp -s "$work/out" "$work/out1" || { say "   outputs differ"; exit 1; }
  rss1=$(tail -n1 "$work/t1") rssn=$(tail -n1 "$work/tn")
  (cd "$corpus" && hyperfine --style none --shell bash -i --warmup 1 --runs "$runs" \
     --export-json "$work/hf.json" "taskset -c 0 bash -c \"$cmd\"" "$cmd" >/dev/null 2>"$work/hf.err") ||
    { cat "$work/hf.err" >&2; exit 1; }
  one=$(hfmedian "$work/hf.json" 0) all=$(hfmedian "$work/hf.json" 1)
  printf '| %s | %.3f | %.3f | %.2f | %s / %s |\n' "$name" "$one" "$all" \
    "$(python3 -c "print($one / $all)")" "$rss1" "$rssn" >>"$rows"
  say "   $one s / $all s"
}

case_ "S1 (mutar, rare word)" "'$MUTAR' /q /t '/i$in' '/o$work/out' '$(hexesc "$S1_OLD")' '$(hexesc "$S1_NEW")'"
case_ "S2 (mutar, common word)" "'$MUTAR' /q /t '/i$in' '/o$work/out' '$(hexesc "$S2_OLD")' '$(hexesc "$S2_NEW")'"
case_ "m1k (mutarm /L /b65535)" "'$MUTARM' /q /t /L /b65535 '/i$in' '/o$work/out' m1k.old m1k.new"
case_ "m100k (mutarm /L, cycling)" "'$MUTARM' /q /t /L '/i$in' '/o$work/out' m100k.old m100k.new"
# The copy: one dd of the whole file, against two dd halves at once (the
# second half written in place after the first).
case_ "copy: dd, whole against two halves" \
  "if [ \"\$(nproc)\" = 1 ]; then dd if='$in' of='$work/out' bs=1M status=none; else rm -f '$work/out'; dd if='$in' of='$work/out' bs=1M count=$half status=none & dd if='$in' of='$work/out' bs=1M skip=$half seek=$half conv=notrunc status=none; wait; fi"

printf '\n%s, %s, scale %s, %s runs each, %s processors\n\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" \
  "$(git -C "$benchrepo" rev-parse --short HEAD)" "$scale" "$runs" "$cores"
cat "$rows"
