#!/usr/bin/env bash
# Benchmark harness for mutar and mutarm: builds both in Release, makes the
# shared deterministic corpus, checks each peer tool's output byte for byte
# against ours, times everything with a warm page cache (file to file; one
# case also through pipes) and prints one Markdown table. Not part of the
# tests or of CI.
#
# usage: bench/run.sh [--scale F] [--quick] [--corpus DIR] [--runs N]
#                     [--limit SECONDS] [--no-install]
#   --scale F      corpus scale (1 = 200 MiB of text); default 1
#   --quick        same as --scale 0.1
#   --corpus DIR   corpus directory; default /tmp/mutar-bench/corpus-F
#                  (reused when its cases.env was written with the same scale)
#   --runs N       timed runs per command after one warm-up; default 3
#   --limit S      time limit per peer command; default 120 s
#   --no-install   do not install missing peers with apt-get
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/lib.sh"

scale=1
corpus=
runs=3
limit=120
install=1
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --quick) scale=0.1; shift ;;
    --corpus) corpus=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
benchwork mutar-bench-run
benchbuild
benchcorpus "$scale" "$corpus"

# ---------------------------------------------------------------- peers
declare -A pkg=([sed]=sed [perl]=perl [gawk]=gawk [sd]=sd [rpl]=rpl [rg]=ripgrep
                [hyperfine]=hyperfine [/usr/bin/time]=time)
missing=()
for c in "${!pkg[@]}"; do command -v "$c" >/dev/null || missing+=("${pkg[$c]}"); done
if [ ${#missing[@]} -gt 0 ] && [ $install = 1 ]; then
  say "== installing ${missing[*]}"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } \
    >"$work/apt.log" 2>&1 || say "apt-get failed; missing peers are skipped (see below)"
fi
command -v hyperfine >/dev/null || { say "hyperfine is required"; exit 1; }
have() { command -v "$1" >/dev/null; }

# ---------------------------------------------------------------- helpers
fsize() { stat -c %s "$1"; }
# hex string -> bash ANSI-C quoted word $'\xHH...' (raw bytes in argv)
hexansi() { printf "\$'%s'" "$(hexesc "$1")"; }
# hex string -> raw bytes in a file
hexfile() { printf '%b' "$(hexesc "$1")" >"$2"; }
# hex string -> GNU sed BRE text (what=re) or replacement text (what=rep).
# \xHH is used only for bytes that are no sed syntax: GNU sed turns \x2e
# back into a special '.'.
sedlit() {
  local hex=$1 what=$2 out='' b c i
  for ((i = 0; i < ${#hex}; i += 2)); do
    b=${hex:i:2}
    if ((16#$b >= 0x20 && 16#$b < 0x7f)); then
      printf -v c "\\x$b"
      case $what$c in
        re[.\[\]*^\$\\/]|rep[\\\&/]) out+="\\$c" ;;
        *) [ "$c" = "'" ] && out+="'\\''" || out+=$c ;;
      esac
    elif [ "$b" = 0a ]; then
      out+='\n'
    else
      out+="\\x$b"
    fi
  done
  printf '%s' "$out"
}

# Results: one row per line, fields separated by tabs:
# case, tool, seconds ("" when none), MB/s, RSS KiB, note, kind (ours|cat|peer|opt)
rows=$work/rows.tsv
: >"$rows"
addrow() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }

# check NAME OUT PREP CMD: runs CMD once under the time limit and /usr/bin/time
# (PREP first, untimed), and compares OUT with the reference output.
# Sets chk_status (ok|differs|timeout|failed), chk_rss (KiB), chk_secs.
check() {
  local out=$2 prep=$3 cmd=$4 rc=0
  [ -n "$prep" ] && bash -c "$prep"
  rm -f "$out.tm"
  /usr/bin/time -f '%e %M' -o "$out.tm" timeout "$limit" bash -c "$cmd" \
    >/dev/null 2>"$work/err" || rc=$?
  read -r chk_secs chk_rss < <(tail -n1 "$out.tm" 2>/dev/null || echo "- -")
  if [ $rc = 124 ]; then chk_status=timeout
  elif [ $rc -gt 1 ]; then
    chk_status=failed
    chk_err=$(grep -v '^Command exited' "$work/err" | grep -m1 . || echo "exit $rc")
  elif [ -n "${ref:-}" ] && ! cmp -s "$out" "$ref"; then chk_status=differs
  else chk_status=ok
  fi
}

# timeit CMD PREP: sets secs to the median of hyperfine runs and nruns; a
# slow command (10 s or more in its check run, which warmed the cache) gets
# one run only.
timeit() {
  local cmd=$1 prep=$2 w=1
  nruns=$runs
  if [ "${chk_secs%.*}" -ge 10 ] 2>/dev/null; then nruns=1 w=0; fi
  local a=(--style none --shell bash -i --warmup $w --runs "$nruns" --export-json "$work/hf.json")
  [ -n "$prep" ] && a+=(--prepare "$prep")
  hyperfine "${a[@]}" "$cmd" >/dev/null 2>"$work/hf.err" || { cat "$work/hf.err" >&2; return 1; }
  secs=$(hfmedian "$work/hf.json")
}

# none for a time too short to measure (/usr/bin/time's 0.00 on a small corpus)
mbps() {
  python3 -c 'import sys; s = float(sys.argv[2]); print("%.0f" % (int(sys.argv[1]) / s / 1e6) if s > 0 else "")' \
    "$1" "$2"
}

# run_tool CASE TOOL KIND INPUT OUT PREP CMD [NOTE]: check, then time, then
# record a row (MB/s of INPUT; none when INPUT is ""). Our first row of a
# case makes the reference output, so it needs only exit 0 or 1.
run_tool() {
  local case=$1 tool=$2 kind=$3 in=$4 out=$5 prep=$6 cmd=$7 note=${8:-} against=ours
  [ "$kind" = peer ] || against="our first row of the case"
  check "$tool" "$out" "$prep" "$cmd"
  case $chk_status in
    timeout) addrow "$case" "$tool" "" "" "" "over $limit s${note:+; $note}" "$kind"
             say "   $tool: over $limit s"; return ;;
    failed)  addrow "$case" "$tool" "" "" "" "skipped: fails (${chk_err:0:70})" "$kind"
             say "   $tool: failed: $chk_err"; return ;;
    differs) addrow "$case" "$tool" "" "" "$chk_rss" "skipped: output differs from $against" "$kind"
             say "   $tool: output differs"; return ;;
  esac
  timeit "$cmd" "$prep" || { addrow "$case" "$tool" "" "" "$chk_rss" "timing failed" "$kind"; return; }
  [ "$nruns" = 1 ] && note="${note:+$note; }1 run"
  addrow "$case" "$tool" "$secs" "$([ -n "$in" ] && mbps "$(fsize "$in")" "$secs")" "$chk_rss" "$note" "$kind"
  say "   $tool: $secs s"
}

# cat once per input file; its row appears with the first case that uses it.
declare -A catdone=()
run_cat() {
  local case=$1 in=$2
  [ -n "${catdone[$in]:-}" ] && return
  catdone[$in]=1
  local saveref=${ref:-}; ref=
  run_tool "$case" cat cat "$in" "$work/cat.out" "" "cat '$in' > '$work/cat.out'"
  ref=$saveref
  rm -f "$work/cat.out"
}

# ---------------------------------------------------------------- single pattern
cat >"$work/single.awk" <<'EOF'
BEGIN {
  o = ENVIRON["O"]
  for (i = 1; i <= length(o); i++) {
    ch = substr(o, i, 1)
    re = re (ch == "\\" ? "\\\\" : ch == "^" ? "\\^" : "[" ch "]")
  }
  RS = re; n = ENVIRON["N"]
}
{ printf "%s%s", $0, (RT == "" ? "" : n) }
EOF
say "== single pattern (mutar)"
cd "$corpus"
for n in 1 2 3 4 5; do
  eval "old=\$S${n}_OLD new=\$S${n}_NEW in=$corpus/\$S${n}_IN"
  c=S$n
  say "-- $c ($(basename "$in"), $(fsize "$in") bytes)"
  ref=
  out=$work/ours.out
  run_tool $c mutar ours "$in" "$out" "" \
    "'$MUTAR' /q /t '/i$in' '/o$out' '$(hexesc "$old")' '$(hexesc "$new")'"
  [ "$chk_status" = ok ] || continue
  ref=$work/ref.out
  mv "$out" "$ref"
  run_cat $c "$in"
  # A pattern ending in LF is a line-end rule for the line-based tools.
  if [[ $old == *0a && $new == *0a && ${old%0a} != *0a* && ${new%0a} != *0a* ]]; then
    sed_re="$(sedlit "${old%0a}" re)\$" sed_rep=$(sedlit "${new%0a}" rep)
  elif [[ $old$new == *0a* ]]; then sed_re=
  else sed_re=$(sedlit "$old" re) sed_rep=$(sedlit "$new" rep)
  fi
  pout=$work/peer.out
  if [ -n "$sed_re" ]; then
    run_tool $c sed peer "$in" "$pout" "" "LC_ALL=C sed 's/$sed_re/$sed_rep/g' '$in' > '$pout'"
  else
    addrow $c sed "" "" "" "skipped: cannot express a pattern with an inner LF" peer
  fi
  run_tool $c perl peer "$in" "$pout" "" \
    "perl -pe 'BEGIN { \$o = pack(\"H*\", \"$old\"); \$n = pack(\"H*\", \"$new\") } s/\\Q\$o\\E/\$n/g' '$in' > '$pout'"
  # gawk: the pattern, every byte quoted, as the record separator
  if have gawk; then
    run_tool $c gawk peer "$in" "$pout" "" \
      "O=$(hexansi "$old") N=$(hexansi "$new") LC_ALL=C gawk -f '$work/single.awk' '$in' > '$pout'"
  fi
  if have rpl; then
    hexfile "$old" "$work/rpl.old"; hexfile "$new" "$work/rpl.new"
    run_tool $c rpl peer "$in" "$pout" "cp '$in' '$pout'" \
      "rpl -q -F --encoding latin-1 --files '$work/rpl.old' '$work/rpl.new' '$pout'" \
      "fresh copy each run"
  fi
  if have sd; then
    run_tool $c sd peer "$in" "$pout" "" \
      "sd -s $(hexansi "$old") $(hexansi "$new") < '$in' > '$pout'"
  fi
  if have rg; then
    # '$' starts a group reference in rg's replacement
    rgrep=$(printf "\$'%s'" "$(hexesc "$new" | sed 's/\\x24/\\x24\\x24/g')")
    ml=; [[ $old == *0a* ]] && ml=-U
    run_tool $c ripgrep peer "$in" "$pout" "" \
      "rg --no-config -a -F $ml --passthru -r $rgrep -e $(hexansi "$old") '$in' > '$pout'"
  fi
  rm -f "$pout"

  if [ $c = S1 ]; then
    # cost of progress, run report and a byte range on the same work
    end=$(($(fsize "$in") * 3 / 4))
    for opt in /p /m "/s1000 /e$end"; do
      # a range changes the output: nothing to compare it with
      [ "$opt" = /m ] || [ "$opt" = /p ] || ref=
      run_tool "S1 $opt" "mutar $opt" opt "$in" "$work/opt.out" "" \
        "'$MUTAR' /q /t $opt '/i$in' '/o$work/opt.out' '$(hexesc "$old")' '$(hexesc "$new")' 2>/dev/null"
    done
    rm -f "$work/opt.out"
    # Standard input to standard output through pipes, as most users call
    # it: the text-mode rules apply (CR dropped on the way in, LF written
    # as CR LF), so the peers, which write LF, are timed but not compared.
    saveref=$ref; ref=
    pout=$work/pipe.out
    run_tool "S1 pipe" "mutar, stdin to stdout" ours "$in" "$pout" "" \
      "cat '$in' | '$MUTAR' /q '$(hexesc "$old")' '$(hexesc "$new")' > '$pout'"
    run_tool "S1 pipe" "cat | cat" cat "$in" "$pout" "" "cat '$in' | cat > '$pout'"
    run_tool "S1 pipe" "sed, piped" peer "$in" "$pout" "" \
      "cat '$in' | LC_ALL=C sed 's/$sed_re/$sed_rep/g' > '$pout'" "LF line ends, not compared"
    run_tool "S1 pipe" "perl, piped" peer "$in" "$pout" "" \
      "cat '$in' | perl -pe 'BEGIN { \$o = pack(\"H*\", \"$old\"); \$n = pack(\"H*\", \"$new\") } s/\\Q\$o\\E/\$n/g' > '$pout'" \
      "LF line ends, not compared"
    rm -f "$pout"
    ref=$saveref
    # memory through pipes: the whole file and its first MiB
    head -c 1048576 "$in" >"$work/small.txt"
    for src in "$in" "$work/small.txt"; do
      cat "$src" | /usr/bin/time -f '%e %M' -o "$work/pipe.tm" \
        "$MUTAR" /q "$(hexesc "$old")" "$(hexesc "$new")" >/dev/null 2>&1 || true
      read -r ps pk <"$work/pipe.tm"
      addrow "S1 pipe memory" "mutar, stdin to stdout" "$ps" "$(mbps "$(fsize "$src")" "$ps")" "$pk" \
        "piped from cat, $(fsize "$src") bytes, output to /dev/null; 1 run" opt
    done
  fi
done
rm -f "$ref"

# ---------------------------------------------------------------- many patterns
# perl: an alternation of quoted patterns in file order (leftmost-first)
perlm='open(my $o, "<", $ARGV[0]) or die; open(my $n, "<", $ARGV[1]) or die;
  my @o = <$o>; my @n = <$n>; chomp(@o, @n); my %r;
  for my $i (0 .. $#o) { $r{$o[$i]} = $n[$i] // "" unless exists $r{$o[$i]} }
  my $alt = join "|", map { quotemeta } @o; my $re = qr/($alt)/;
  open(my $in, "<", $ARGV[2]) or die;
  while (<$in>) { s/$re/$r{$1}/g; print }'
# gawk: POSIX regexes find the leftmost-longest match, which is ours only for
# the -lo sets (a pattern comes before its prefixes there)
gawkm='BEGIN {
    while ((getline l < ENVIRON["OLDF"]) > 0) {
      if ((getline r < ENVIRON["NEWF"]) <= 0) r = ""
      if (l in map) continue
      map[l] = r; q = ""
      for (i = 1; i <= length(l); i++) {
        ch = substr(l, i, 1)
        q = q (ch ~ /[A-Za-z0-9 ]/ ? ch : ch == "\\" ? "\\\\" : ch == "^" ? "\\^" : "[" ch "]")
      }
      re = re (re == "" ? "" : "|") q
    }
  }
  { s = $0; o = ""
    while (match(s, re)) { o = o substr(s, 1, RSTART - 1) map[substr(s, RSTART, RLENGTH)]; s = substr(s, RSTART + RLENGTH) }
    print o s }'
printf '%s' "$perlm" >"$work/many.pl"
# perl's trie for literal alternations can skip a leftmost match after a
# failed longer branch (on "for stearwetro" against stearwetro|ea|for stea it
# finds "ea"); with the trie off it keeps file order, far more slowly
{ echo 'BEGIN { ${^RE_TRIE_MAXBUF} = -1 }'; printf '%s' "$perlm"; } >"$work/many-notrie.pl"
printf '%s' "$gawkm" >"$work/many.awk"

say "== many patterns (mutarm /L)"
in=$corpus/text.txt
for set in m10 m10-lo m1k m1k-lo m100k m100k-lo; do
  c=$set
  say "-- $c ($(wc -l <"$set.old") patterns)"
  ref=
  out=$work/ours.out
  # buffered (all lines held) and cycling mode (the default /b10 for more
  # than 10 lines, /b1 for m10); over 65535 lines only cycling is possible
  np=$(wc -l <"$set.old")
  if [ "$np" -gt 65535 ]; then modes=("")
  elif [ "$np" -le 10 ]; then modes=(/b65535 /b1)
  else modes=(/b65535 "")
  fi
  for b in "${modes[@]}"; do
    label="mutarm /L${b:+ $b}"
    [ "$b" = /b65535 ] || label="$label (cycling)"
    # the old-pattern file must not begin with "/": run from the corpus
    run_tool $c "$label" ours "$in" "$out" "" \
      "cd '$corpus' && '$MUTARM' /q /t /L $b '/i$in' '/o$out' $set.old $set.new"
    if [ -z "$ref" ] && [ "$chk_status" = ok ]; then ref=$work/ref.out; mv "$out" "$ref"; fi
  done
  rm -f "$out"
  # without our output the peers still run, unchecked, for their times
  unchecked=; [ -n "$ref" ] || unchecked="not checked: no mutarm output"
  run_cat "$c" "$in"
  pout=$work/peer.out
  if [[ $set == *-lo ]]; then
    if have gawk; then
      run_tool $c gawk peer "$in" "$pout" "" \
        "OLDF='$corpus/$set.old' NEWF='$corpus/$set.new' LC_ALL=C gawk -f '$work/many.awk' '$in' > '$pout'" \
        "$unchecked"
    fi
  else
    for v in many many-notrie; do
      label=perl; [ $v = many ] || label="perl, trie off"
      run_tool $c "$label" peer "$in" "$pout" "" \
        "perl '$work/$v.pl' '$corpus/$set.old' '$corpus/$set.new' '$in' > '$pout'" "$unchecked"
    done
  fi
  rm -f "$pout" ${ref:+"$ref"}
done

# a list whose first pattern reads far ahead at every position, and a
# one-line list against mutar on the same job
say "-- adversarial list {a...ab (999 a), a} over $(basename "$corpus/$S4_IN")"
advlist "$work"
ref=
ain=$corpus/$S4_IN
run_tool "adversarial list" "mutarm /L" ours "$ain" "$work/adv.out" "" \
  "cd '$work' && '$MUTARM' /q /t /L '/i$ain' '/o$work/adv.out' adv.old adv.new"
rm -f "$work/adv.out"
say "-- one-line list, CR LF to LF ($(basename "$corpus/$S3_IN"))"
printf '\\r\\n\n' >"$work/one.old"
printf '\\n\n' >"$work/one.new"
cin=$corpus/$S3_IN
ref=
run_tool "one-line list" "mutarm" ours "$cin" "$work/one.out" "" \
  "cd '$work' && '$MUTARM' /q /t '/i$cin' '/o$work/one.out' one.old one.new"
[ "$chk_status" = ok ] && { ref=$work/one.ref; mv "$work/one.out" "$ref"; }
run_tool "one-line list" "mutar" opt "$cin" "$work/one.out" "" \
  "'$MUTAR' /q /t '/i$cin' '/o$work/one.out' $(hexansi 0d0a) $(hexansi 0a)"
rm -f "$work/one.out" "$work/one.ref"
ref=

# a transliteration list (characters outside ASCII to ASCII letters) over
# mostly-ASCII UTF-8 text, iconv beside it for speed only: its output differs
if [ -f "$corpus/utf8.txt" ] && [ -f "$corpus/mtr.old" ]; then
  uin=$corpus/utf8.txt
  say "-- transliteration list ($(wc -l <"$corpus/mtr.old") lines) over $(basename "$uin")"
  ref=
  run_tool utf8-translit "mutarm /L /b65535" ours "$uin" "$work/tr.out" "" \
    "cd '$corpus' && '$MUTARM' /q /t /L /b65535 '/i$uin' '/o$work/tr.out' mtr.old mtr.new"
  if have iconv; then
    run_tool utf8-translit "iconv -f UTF-8 -t ASCII//TRANSLIT -c" peer "$uin" \
      "$work/tr.out" "" "iconv -f UTF-8 -t ASCII//TRANSLIT -c '$uin' > '$work/tr.out'" \
      "output differs, not compared"
  fi
  rm -f "$work/tr.out"
else
  addrow utf8-translit "mutarm /L /b65535" "" "" "" \
    "skipped: corpus without utf8.txt (remake it)" ours
fi

# loading a 1,000,000-line pattern file (distinct word runs of text.txt),
# run over one line of input
say "-- load of 1,000,000 patterns"
millionlist "$in" "$work"
head -n1 "$in" >"$work/oneline.txt"
np=$(wc -l <"$work/m1m.old")
ref=
rel=$(realpath --relative-to="$corpus" "$work/m1m.old")
run_tool "load ${np} patterns" "mutarm /L (cycling)" opt "" "$work/ld.out" "" \
  "cd '$corpus' && '$MUTARM' /q /t /L '/i$work/oneline.txt' '/o$work/ld.out' '$rel' '$work/m1m.new'" \
  "input: one line of text.txt"
rm -f "$work/ld.out" "$work/m1m.old" "$work/m1m.new"

# ---------------------------------------------------------------- table
python3 - "$rows" "$scale" "$runs" <<'EOF'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
scale, runs = sys.argv[2], sys.argv[3]
cat = {}    # case -> cat MB/s of that case's input (carried to later cases of the same file)
best = {}   # case -> best peer MB/s
order = []
for case, tool, secs, mb, rss, note, kind in rows:
    if case not in order:
        order.append(case)
    if mb and kind == "peer":
        best[case] = max(best.get(case, 0.0), float(mb))
    if mb and kind == "cat":
        cat[case] = float(mb)
# every case whose input is text.txt (S1, S2, S1 options, many patterns) shares S1's cat
textcat = cat.get("S1")
def catfor(case):
    if case in cat:
        return cat[case]
    if case == "S1 pipe memory":
        return None
    if case.startswith("S1") or case.startswith("S2") or case.startswith("m"):
        return textcat
    return None
def basecase(case):
    return case.split(" ")[0]
print("Scale %s, hyperfine median of %s runs after one warm-up, file to file, warm page cache;"
      % (scale, runs))
print("MB/s = 10^6 bytes of input per second; peak RSS from one extra run under /usr/bin/time.")
print()
print("| case | tool | median s | MB/s | peak RSS MiB | x cat | x best peer | note |")
print("|---|---|---:|---:|---:|---:|---:|---|")
for case, tool, secs, mb, rss, note, kind in rows:
    c = catfor(case)
    b = best.get(case) if "pipe" in case else best.get(basecase(case))
    xc = "%.2f" % (float(mb) / c) if mb and c and kind != "cat" else ""
    xb = "%.2f" % (float(mb) / b) if mb and b and kind != "cat" else ""
    r = "%.1f" % (int(rss) / 1024) if rss.isdigit() else ""
    s = "%.3f" % float(secs) if secs else ""
    cells = (case, tool, s, mb, r, xc, xb, note)
    print("| " + " | ".join(x.replace("|", "\\|") for x in cells) + " |")
EOF
