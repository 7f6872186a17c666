#!/usr/bin/env bash
# Rewrites files in place as users do, side by side with sed -i, perl -pi,
# sd and rpl: a tree of many files of 50 KB cut from the corpus's text.txt,
# and one large file of text.txt repeated, each with a rare word (S1) and a
# dense one (S2), on one processor (taskset -c CORE, 0 unless told) and on
# all. mutar runs
# as shipped, its rewritten files made durable (a syncfs for each batch,
# shared by the threads), and
# once more under eatmydata, where its syncs do nothing, to show what the
# sync costs; the others make no sync. Every run starts from a fresh copy
# (made outside the timing, written out by sync so that no sync of the run
# pays for it, the page cache warm) and the results of all
# tools are compared byte for byte. Prints a Markdown table of medians
# (wall time) and each tool's time over mutar's. --mutar times another
# build of mutar instead of this checkout's; --lock holds FILE (flock) over
# each timing on all processors, one tool and case at a time. Not part of
# the tests.
#
# usage: bench/inplace.sh [--scale F] [--files N] [--bigmb M] [--runs R]
#                         [--corpus DIR] [--skip TOOL]... [--core N]
#                         [--mutar PATH] [--lock FILE]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
scale=0.25 files=10000 bigmb=1024 runs=3 corpusdir= skip=" " core=0 mutar= lock=
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --bigmb) bigmb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --corpus) corpusdir=$2; shift 2 ;;
    --skip) skip="$skip$2 "; shift 2 ;;
    --core) core=$2; shift 2 ;;
    --mutar) mutar=$2; shift 2 ;;
    --lock) lock=$2; shift 2 ;;
    *) usage >&2; exit 2 ;;
  esac
done
for tool in hyperfine sed perl sd rpl eatmydata taskset; do
  command -v "$tool" >/dev/null || { say "inplace.sh: $tool is missing (apt-get install $tool)"; exit 2; }
done
benchwork mutar-inplace
if [ -n "$mutar" ]; then MUTAR=$(realpath "$mutar"); else benchbuild; fi
benchcorpus "$scale" "$corpusdir"

say "== making $files files of 50 KB and one file of $bigmb MB"
python3 - "$corpus/text.txt" "$work/tree" "$files" "$work/big" "$bigmb" <<'PY'
import os, sys
text = open(sys.argv[1], "rb").read()
root, n, big, mb = sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
at = 0
for i in range(n):
    d = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    if at + 50000 > len(text):
        at = 0
    open(os.path.join(d, "f%05d.txt" % i), "wb").write(text[at:at + 50000])
    at += 50000
with open(big, "wb") as f:
    left = mb << 20
    while left > 0:
        f.write(text[:left])
        left -= min(left, len(text))
PY

old1=$(xxd -r -p <<<"$S1_OLD") new1=$(xxd -r -p <<<"$S1_NEW")
old2=$(xxd -r -p <<<"$S2_OLD") new2=$(xxd -r -p <<<"$S2_NEW")
export MUTAR work

# The command of tool over target (the tree t, or the file b), with old and
# new in the environment as OLD and NEW.
command_of() {
  local tool=$1 target=$2 list
  if [ "$target" = t ]; then list="find $work/t -type f -print0 | xargs -0"; else list="echo $work/b |xargs"; fi
  case $tool in
    mutar) [ "$target" = t ] && echo "$MUTAR /q /w /r \"\$OLD\" \"\$NEW\" $work/t" ||
      echo "$MUTAR /q /w \"\$OLD\" \"\$NEW\" $work/b" ;;
    mutar-nosync) echo "eatmydata $(command_of mutar "$target")" ;;
    sed) echo "$list sed -i \"s/\$OLD/\$NEW/g\"" ;;
    perl) echo "$list perl -pi -e \"s/\\Q\$OLD\\E/\$NEW/g\"" ;;
    sd) echo "$list sd -s \"\$OLD\" \"\$NEW\"" ;;
    rpl) echo "$list rpl -q -F \"\$OLD\" \"\$NEW\"" ;;
  esac
}

tools="mutar mutar-nosync sed perl sd rpl"
printf '| case | processors |'
for tool in $tools; do printf ' %s (s) |' "$tool"; done
printf ' sed -i / mutar | perl -pi / mutar | sd / mutar | rpl / mutar |\n|---|---|'
for tool in $tools; do printf -- '---:|'; done
printf -- '---:|---:|---:|---:|\n'
for target in t b; do
  [ "$target" = t ] && src=$work/tree what="$files files of 50 KB" || src=$work/big what="$bigmb MB file"
  for pat in 1 2; do
    if [ $pat = 1 ]; then export OLD=$old1 NEW=$new1 word="rare \"$old1\""; else export OLD=$old2 NEW=$new2 word="dense \"$old2\""; fi
    for cpus in one all; do
      pin=""
      [ $cpus = one ] && pin="taskset -c $core "
      declare -A med=()
      want=""
      for tool in $tools; do
        if [[ "$skip" == *" $tool "* ]]; then med[$tool]=-; continue; fi
        cmd="$pin$(command_of $tool $target)"
        held=()
        [ $cpus = all ] && [ -n "$lock" ] && held=(flock "$lock")
        "${held[@]}" hyperfine -N --runs "$runs" --prepare "bash -c 'rm -rf $work/$target && cp -a $src $work/$target && sync'" \
          --export-json "$work/hf.json" "bash -c '$cmd'" >/dev/null 2>&1 ||
          { say "inplace.sh: $tool failed on $what"; med[$tool]=-; continue; }
        med[$tool]=$(hfmedian "$work/hf.json")
        sum=$(cd "$work" && find "$target" -type f -print0 | sort -z | xargs -0 cat | md5sum)
        if [ -z "$want" ]; then want=$sum; elif [ "$sum" != "$want" ]; then
          say "inplace.sh: $tool's result differs from mutar's on $what, $word"; exit 1
        fi
      done
      printf '| %s, %s | %s |' "$what" "$word" "$cpus"
      for tool in $tools; do
        v=${med[$tool]}
        [ "$v" = - ] && printf ' - |' || printf ' %.3f |' "$v"
      done
      for tool in sed perl sd rpl; do
        v=${med[$tool]}
        [ "$v" = - ] && printf ' - |' || printf ' %.1f |' "$(echo "$v / ${med[mutar]}" | bc -l)"
      done
      printf '\n'
    done
  done
done
