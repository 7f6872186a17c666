#!/bin/sh
# Fails, listing them, when the library archive $1 defines data that a
# program could change: symbols in .bss, .data, .sdata or thread-local
# storage. Constants that are only relocated (.data.rel.ro) and the weak
# symbols the compiler emits are no state. The library keeps none, so that
# runs on several threads and several runs in one process share nothing.
symbols=$(nm -f sysv --defined-only "$1") || exit 1
printf '%s\n' "$symbols" | awk -F'|' '
  $3 ~ /[BbDdGgSs]/ && $7 !~ /^\.data\.rel\.ro/ { print; found = 1 }
  END { exit found }'
