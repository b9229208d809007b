#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-srif against standard tools on the same synthetic index data files of
# 999,999 entries; each time is the median ratio of rounds of the two
# commands in turn (bench/lib.sh):
#   - row 2 of the table of speed goals: 10 exact names with BinarySearch, one whole
#     tulix-srif run against one `look NAME DATA` finding one name (goal: at
#     most 1.5);
#   - a request with a leading wildcard, "*345.ZIP" (a scan of the whole data
#     file), against `LC_ALL=C grep -c '345\.ZIP<US>' DATA` (goal: at most 1.5);
#   - row 3: "*.TXT" under `Limit *` over an index in which 8,932 of the
#     999,999 entries end in ".TXT" and are real (empty) files, so that the
#     answer names all of them, against `LC_ALL=C grep -c '\.TXT<US>' DATA`
#     (goal: at most 1.5);
#   - row 4: the system calls of that answer (`strace -f -c`, every call of
#     the run) per file it names (goal: at most 3.2; skipped without strace);
#   - "*.QQQ" under AnyCase, a scan that finds nothing, against `grep -ci`
#     (goal: at most 1.5);
#   - peak memory of tulix-srif at 10,000 and at 999,999 entries (goal: the
#     same within 10%: the data file is streamed, never loaded).
# Every answer is checked against a brute-force pass over the data file, the
# *.TXT answer by its response list, which must name exactly the 8,932 files.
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
runs=${RUNS:-20}  # calls per round of the small answers
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
within() { if awk -v r="$1" -v d="$2" 'BEGIN { exit !(r >= 1 - d && r <= 1 + d) }'; then echo ok; else echo MISSED; fi; }

echo "building synthetic indexes (999,999 and 10,000 entries) ..."
make_index "$work/big" 999999
make_index "$work/small" 10000
python3 "$bench_dir/make_index.py" "$work/txt" 999999 7 "$work/area/d" --txt 8932
data="$work/big.data"
us=$'\x1f'

# 10 exact names spread over the file.
mapfile -t exact < <(awk -F"$us" 'NR % 99991 == 7 { print $1 }' "$data" | head -10)
setup_run exact "$work/big" "${exact[@]}"
expected=$(for n in "${exact[@]}"; do awk -F"$us" -v n="$n" '$1 == n { print $1 }' "$data"; done | sort)
[ "$(found_names exact)" = "$expected" ] || { echo "exact names: answer differs from brute force" >&2; exit 1; }

srif_exact() { run_srif exact; }
look_exact() { look "${exact[0]}$us" "$data"; }
read -r r srif_us look_us <<<"$(median_pair 21 "$runs" srif_exact look_exact)"
printf '10 exact names, BinarySearch: tulix-srif %d us, look (1 name) %d us\n' "$srif_us" "$look_us"
goal 2 "10 exact names / one look" "$r" 1.5

# A leading wildcard: the whole data file is scanned.
setup_run scan "$work/big" '*345.ZIP'
expected=$(grep -a "345\.ZIP$us" "$data" | cut -d"$us" -f1 | sort)
[ "$(found_names scan)" = "$expected" ] || { echo "wildcard scan: answer differs from brute force" >&2; exit 1; }
scans=$((runs / 5 > 3 ? runs / 5 : 3))
srif_scan() { run_srif scan; }
grep_scan() { grep -c "345\.ZIP$us" "$data"; }
read -r r srif_us grep_us <<<"$(median_pair 9 "$scans" srif_scan grep_scan)"
printf 'leading wildcard (%d matches in 999,999): tulix-srif %d ms, grep -c %d ms\n' \
  "$(printf '%s\n' "$expected" | grep -c .)" $((srif_us / 1000)) $((grep_us / 1000))
goal - "*345.ZIP over 999,999 entries / grep -c" "$r" 1.5

# "*.TXT" over the index whose 8,932 ".TXT" entries are real files: the scan
# of the whole data file names every one of them in the response list.
setup_run txt "$work/txt" '*.TXT'
txt_files=$(wc -l <"$work/txt.txt")
run_srif txt >/dev/null
if ! sed -n 's/^+//p' "$work/txt/rsp" | sort | cmp -s - "$work/txt.txt"; then
  echo "*.TXT: the response list does not name exactly the $txt_files files" >&2
  exit 1
fi
srif_txt() { run_srif txt; }
grep_txt() { grep -c "\.TXT$us" "$work/txt.data"; }
read -r r srif_us grep_us <<<"$(median_pair 21 "$scans" srif_txt grep_txt)"
printf '*.TXT naming %d real files of 999,999 entries: tulix-srif %d ms, grep -c %d ms\n' \
  "$txt_files" $((srif_us / 1000)) $((grep_us / 1000))
goal 3 "*.TXT naming $txt_files files / grep -c" "$r" 1.5
if command -v strace >/dev/null; then
  calls=$(system_calls "$srif" -c "$work/txt/srif.cfg" -s "$work/txt/srif")
  per_file=$(awk -v c="$calls" -v n="$txt_files" 'BEGIN { printf "%.2f", c / n }')
  printf '*.TXT answer: %d system calls for %d files named\n' "$calls" "$txt_files"
  goal 4 "system calls per file named by *.TXT" "$per_file" 3.2
else
  skip 4 "system calls per file named by *.TXT" "no strace"
fi

# The same scan under AnyCase, with a pattern that no name fits in any case,
# against grep -ci.
setup_run anycase "$work/big" '*.QQQ'
for cfg in srif report; do echo "SetMode AnyCase" >>"$work/anycase/$cfg.cfg"; done
[ -z "$(found_names anycase)" ] || { echo "AnyCase *.QQQ: answer differs from brute force" >&2; exit 1; }
srif_anycase() { run_srif anycase; }
grep_anycase() { grep -ci "\.QQQ$us" "$data"; }
read -r r srif_us grep_us <<<"$(median_pair 9 "$scans" srif_anycase grep_anycase)"
printf 'full scan by *.QQQ under AnyCase: tulix-srif %d ms, grep -ci %d ms\n' \
  $((srif_us / 1000)) $((grep_us / 1000))
goal - "*.QQQ under AnyCase / grep -ci" "$r" 1.5

# Peak memory: the same requests against the small and the big index.
setup_run small_scan "$work/small" '*345.ZIP' "${exact[@]}"
setup_run big_scan "$work/big" '*345.ZIP' "${exact[@]}"
small_kb=$(least_peak_kb "$srif" -c "$work/small_scan/srif.cfg" -s "$work/small_scan/srif")
big_kb=$(least_peak_kb "$srif" -c "$work/big_scan/srif.cfg" -s "$work/big_scan/srif")
r=$(ratio "$big_kb" "$small_kb")
printf 'peak memory: %d kB at 10,000 entries, %d kB at 999,999\n' "$small_kb" "$big_kb"
record - "tulix-srif peak memory 999,999 / 10,000 entries" "$r" "within 10%" "$(within "$r" 0.10)"
