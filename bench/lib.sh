# shellcheck shell=bash
# Helpers shared by the bench scripts, sourced by each of them (bash):
#   . "$(dirname "$0")/lib.sh"
# benchrepo is the checkout that holds the script. Nothing here runs on
# being sourced but that line.
benchrepo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

say() { printf '%s\n' "$*" >&2; }

# The script's leading comment, below its first line, without the comment
# marks: its usage.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" | sed 's/^# \{0,1\}//'; }

# benchwork NAME: makes the scratch folder $work (/tmp/NAME.XXXXXX), removed
# when the script ends.
benchwork() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# benchbuild: builds mutar and mutarm in Release in $benchrepo/build-bench
# and sets bdir, MUTAR and MUTARM; the log goes to $work/build.log and is
# shown only when the build fails.
benchbuild() {
  bdir=$benchrepo/build-bench
  say "== building in $bdir (Release)"
  { cmake -S "$benchrepo" -B "$bdir" -DCMAKE_BUILD_TYPE=Release -DMUTAR_TESTS=OFF &&
    cmake --build "$bdir" -j2 --target mutar mutarm; } >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  MUTAR=$bdir/mutar
  MUTARM=$bdir/mutarm
}

# The corpus generator lives in the shared folder beside the main checkout,
# which is also where it is from any worktree of it.
corpustool() {
  local common
  common=$(git -C "$benchrepo" rev-parse --path-format=absolute --git-common-dir 2>/dev/null) ||
    common=$benchrepo/.git
  printf '%s\n' "$(dirname "$common")/../shared/bench/make_corpus.py"
}

# benchcorpus SCALE [DIR]: reuses the corpus in DIR (default
# /tmp/mutar-bench/corpus-SCALE) when its cases.env was written at SCALE,
# or makes it there; then sets scale (as the generator writes it, %g) and
# corpus (absolute) and sources cases.env.
benchcorpus() {
  scale=$(printf '%g' "$1")
  corpus=${2:-/tmp/mutar-bench/corpus-$scale}
  if [ -f "$corpus/cases.env" ] && head -n1 "$corpus/cases.env" | grep -q "scale $scale)"; then
    say "== reusing corpus $corpus (scale $scale)"
  else
    say "== making corpus $corpus (scale $scale)"
    python3 "$(corpustool)" "$corpus" --scale "$scale" >&2
  fi
  corpus=$(cd "$corpus" && pwd)
  # shellcheck disable=SC1091
  . "$corpus/cases.env"
}

# hex string -> mutar argument: \xHH per byte
hexesc() { sed 's/../\\x&/g' <<<"$1"; }

# hfmedian JSON [I]: the median seconds of command I (default 0) of a
# hyperfine --export-json file.
hfmedian() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' \
    "$1" "${2:-0}"
}

# The middle of the numbers on standard input, one a line.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# timed LIMIT CMD...: the seconds of one run of CMD, to the millisecond, its
# output dropped; "over" when it ran past LIMIT seconds.
timed() {
  local limit=$1 t0 t1 rc=0
  shift
  t0=$(date +%s%N)
  timeout "$limit" "$@" >/dev/null 2>&1 || rc=$?
  t1=$(date +%s%N)
  if [ $rc = 124 ]; then echo over; return; fi
  echo "scale=3; ($t1 - $t0) / 1000000000" | bc
}

# advlist DIR: the adversarial list in DIR/adv.old and adv.new: a line of
# 999 a and a b, which reads far ahead at every position of a run of a,
# then a.
advlist() {
  { head -c 999 /dev/zero | tr '\0' a; printf 'b\na\n'; } >"$1/adv.old"
  printf 'X\nY\n' >"$1/adv.new"
}

# millionlist TEXT DIR: a list of 1,000,000 lines in DIR/m1m.old (the
# distinct runs of 1 to 4 words of TEXT, in order) and DIR/m1m.new (the
# same in upper case).
millionlist() {
  LC_ALL=C awk '{ for (i = 1; i <= NF; i++) for (k = 1; k <= 4 && i + k - 1 <= NF; k++) {
                    p = $i; for (j = 1; j < k; j++) p = p " " $(i + j)
                    if (!(p in seen)) { seen[p]; print p; if (++n == 1000000) exit } } }' \
    "$1" >"$2/m1m.old"
  tr a-z A-Z <"$2/m1m.old" >"$2/m1m.new"
}
