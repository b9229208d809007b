#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-srif against standard tools on the same synthetic index data file:
#   - 10 exact names with BinarySearch: one whole tulix-srif run vs one `look`
#     finding one name (goal: within 2x);
#   - a request with a leading wildcard (a scan of the whole data file) vs
#     `LC_ALL=C grep -c` with the equivalent pattern (goal: within 1.5x);
#   - peak memory of tulix-srif at 10,000 and at 999,999 entries (goal: the
#     same within 10%: the data file is streamed, never loaded).
# Every answer is checked against a brute-force pass over the data file.
# Usage: bench/srif_bench.sh <build dir>
bench_dir=$(cd "$(dirname "$0")" && pwd)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
srif="$build/srif/tulix-srif"
[ -x "$srif" ] || { echo "no $srif: build first" >&2; exit 1; }
for tool in look grep python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/srif-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-50}  # calls per round
export LC_ALL=C

# Writes base.data (sorted byte-wise), base.lookup, base.alias (empty) and
# base.offset for `count` synthetic entries in the directory form, their
# first bytes spread over 62 letters and digits.
make_index() {
  python3 "$bench_dir/make_index.py" "$1" "$2" 7
}

# The configuration, SRIF and request list of one run against index `base`.
# The timed runs answer without report; report.cfg adds the textmail, whose
# lines name every file found (the synthetic entries are not on disk).
setup_run() {
  local name=$1 base=$2
  shift 2
  mkdir -p "$work/$name/mail"
  printf 'Address 2:5020/1\nIndex %s\nMailDir %s\nSetMode BinarySearch\nLimit *\n' \
    "$base" "$work/$name/mail" >"$work/$name/srif.cfg"
  { cat "$work/$name/srif.cfg"; echo "SetMode TextMail"; } >"$work/$name/report.cfg"
  printf 'Sysop Bench\nAKA 2:5020/2\nRequestList %s\nResponseList %s\n' \
    "$work/$name/req" "$work/$name/rsp" >"$work/$name/srif"
  printf '%s\n' "$@" >"$work/$name/req"
}
run_srif() { "$srif" -c "$work/$1/srif.cfg" -s "$work/$1/srif"; }

found_names() {
  "$srif" -c "$work/$1/report.cfg" -s "$work/$1/srif" >/dev/null
  sed -n 's/^  - \(.*\) (currently not available)\r$/\1/p' "$work/$1"/mail/*.txt | sort
  rm -f "$work/$1"/mail/*
}

now() { date +%s%N; }
# Nanoseconds per call of each of two commands (functions without
# arguments), from the fastest of seven rounds of `count` calls each; the
# two take their rounds in turn, so that a load that comes and goes weighs on
# both alike. Prints "first second".
# Output goes to a file, not /dev/null: GNU grep stops at the first match
# when it sees its output is /dev/null.
best_pair() {
  local count=$1 round i start took which
  local -a commands=("$2" "$3") fastest=(0 0)
  for round in 1 2 3 4 5 6 7; do
    for which in 0 1; do
      start=$(now)
      for ((i = 0; i < count; i++)); do "${commands[$which]}" >"$work/out"; done
      took=$(( ($(now) - start) / count ))
      if [ "${fastest[$which]}" -eq 0 ] || [ "$took" -lt "${fastest[$which]}" ]; then
        fastest[$which]=$took
      fi
    done
  done
  echo "${fastest[0]} ${fastest[1]}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
check() { if awk -v r="$1" -v g="$2" 'BEGIN { exit !(r <= g) }'; then echo ok; else echo MISSED; fi; }
within() { if awk -v r="$1" -v d="$2" 'BEGIN { exit !(r >= 1 - d && r <= 1 + d) }'; then echo ok; else echo MISSED; fi; }

echo "building synthetic indexes (999,999 and 10,000 entries) ..."
make_index "$work/big" 999999
make_index "$work/small" 10000
data="$work/big.data"
us=$'\x1f'

# 10 exact names spread over the file.
mapfile -t exact < <(awk -F"$us" 'NR % 99991 == 7 { print $1 }' "$data" | head -10)
setup_run exact "$work/big" "${exact[@]}"
expected=$(for n in "${exact[@]}"; do awk -F"$us" -v n="$n" '$1 == n { print $1 }' "$data"; done | sort)
[ "$(found_names exact)" = "$expected" ] || { echo "exact names: answer differs from brute force" >&2; exit 1; }

srif_exact() { run_srif exact; }
look_exact() { look "${exact[0]}$us" "$data"; }
read -r srif_ns look_ns <<<"$(best_pair "$runs" srif_exact look_exact)"
r=$(ratio "$srif_ns" "$look_ns")
printf '10 exact names, BinarySearch: tulix-srif %d us, look (1 name) %d us, ratio %s (goal <= 2.0: %s)\n' \
  $((srif_ns / 1000)) $((look_ns / 1000)) "$r" "$(check "$r" 2.0)"

# A leading wildcard: the whole data file is scanned.
setup_run scan "$work/big" '*345.ZIP'
expected=$(grep -a "345\.ZIP$us" "$data" | cut -d"$us" -f1 | sort)
[ "$(found_names scan)" = "$expected" ] || { echo "wildcard scan: answer differs from brute force" >&2; exit 1; }
scans=$((runs / 5 > 3 ? runs / 5 : 3))
srif_scan() { run_srif scan; }
grep_scan() { grep -c "345\.ZIP$us" "$data"; }
read -r srif_ns grep_ns <<<"$(best_pair "$scans" srif_scan grep_scan)"
r=$(ratio "$srif_ns" "$grep_ns")
printf 'leading wildcard (%d matches in 999,999): tulix-srif %d ms, grep -c %d ms, ratio %s (goal <= 1.5: %s)\n' \
  "$(printf '%s\n' "$expected" | grep -c .)" $((srif_ns / 1000000)) $((grep_ns / 1000000)) "$r" "$(check "$r" 1.5)"

# "*.TXT", a leading wildcard that no name of the index fits (its names end
# in ".txt"): a scan of the whole data file that finds nothing, against grep
# counting the lines that hold the pattern's fixed part.
setup_run txt "$work/big" '*.TXT'
[ -z "$(found_names txt)" ] || { echo "*.TXT: answer differs from brute force" >&2; exit 1; }
srif_txt() { run_srif txt; }
grep_txt() { grep -c "\.TXT$us" "$data"; }
read -r srif_ns grep_ns <<<"$(best_pair "$scans" srif_txt grep_txt)"
r=$(ratio "$srif_ns" "$grep_ns")
printf 'full scan by *.TXT (999,999 entries): tulix-srif %d ms, grep -c %d ms, ratio %s (goal <= 1.5: %s)\n' \
  $((srif_ns / 1000000)) $((grep_ns / 1000000)) "$r" "$(check "$r" 1.5)"

# The same under AnyCase, with a pattern that no name fits in any case,
# against grep -ci.
setup_run anycase "$work/big" '*.QQQ'
for cfg in srif report; do echo "SetMode AnyCase" >>"$work/anycase/$cfg.cfg"; done
[ -z "$(found_names anycase)" ] || { echo "AnyCase *.QQQ: answer differs from brute force" >&2; exit 1; }
srif_anycase() { run_srif anycase; }
grep_anycase() { grep -ci "\.QQQ$us" "$data"; }
read -r srif_ns grep_ns <<<"$(best_pair "$scans" srif_anycase grep_anycase)"
r=$(ratio "$srif_ns" "$grep_ns")
printf 'full scan by *.QQQ under AnyCase: tulix-srif %d ms, grep -ci %d ms, ratio %s (goal <= 1.5: %s)\n' \
  $((srif_ns / 1000000)) $((grep_ns / 1000000)) "$r" "$(check "$r" 1.5)"

# Peak memory: the same requests against the small and the big index.
setup_run small_scan "$work/small" '*345.ZIP' "${exact[@]}"
setup_run big_scan "$work/big" '*345.ZIP' "${exact[@]}"
# The smallest of five peaks: the resident size of one run varies by a few
# hundred kB with the pages the loader happens to touch.
peak() {
  local i
  for i in 1 2 3 4 5; do
    /usr/bin/time -f %M "$srif" -c "$work/$1/srif.cfg" -s "$work/$1/srif" 2>&1 >/dev/null | tail -1
  done | sort -n | head -1
}
small_kb=$(peak small_scan)
big_kb=$(peak big_scan)
r=$(ratio "$big_kb" "$small_kb")
printf 'peak memory: %d kB at 10,000 entries, %d kB at 999,999, ratio %s (goal within 10%%: %s)\n' \
  "$small_kb" "$big_kb" "$r" "$(within "$r" 0.10)"
