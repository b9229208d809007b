#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-srif with a request history against tulix-srif without one: an answer
# of 10 exact names (BinarySearch) from the 999,999-entry index, with a
# history of 100,000 earlier answers (2,000 callers, one answer every five
# minutes for a year; the oldest 500 are past the default HistoryKeep of 365
# days, so that each run also prunes about as many as it adds, as runs do day
# after day) and a rule with Day and Week quotas, so that each run counts the
# caller's quotas (never reached, not even by the runs of the benchmark
# itself), records its answer and prunes.
# Goal: at most 1.3 times the time of the same answer without History.
# It also times an empty request list (binkd starts the responder for an
# empty .req too) with and without History: what History costs an answer
# that names nothing, opening the database and recording the answer, is
# the least it can cost any answer.
# Usage: bench/history_bench.sh <build dir>
bench_dir=$(cd "$(dirname "$0")" && pwd)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
srif="$build/srif/tulix-srif"
[ -x "$srif" ] || { echo "no $srif: build first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/history-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-50}  # calls per round
export LC_ALL=C
us=$'\x1f'

echo "building a synthetic index (999,999 entries) and a history of 100,000 answers ..."
python3 "$bench_dir/make_index.py" "$work/big" 999999 7 "$work/area"
# The 10 names requested, spread over the file, exist as files of 1000 bytes.
mapfile -t exact < <(awk -F"$us" 'NR % 99991 == 7 { print $1 }' "$work/big.data" | head -10)
awk -F"$us" 'NR % 99991 == 7 { print $2 $1 }' "$work/big.data" | head -10 | while read -r path; do
  mkdir -p "$(dirname "$path")"
  head -c 1000 /dev/zero >"$path"
done

mkdir -p "$work/mail"
common="Address 2:5020/1\nIndex $work/big\nMailDir $work/mail\nSetMode BinarySearch\n"
printf "${common}Limit * Files 20\n" >"$work/plain.cfg"
printf "${common}History $work/history.db\nLimit * Files 20 Day Files 100000 Week Bytes 100GB\n" \
  >"$work/history.cfg"
printf '%s\n' "${exact[@]}" >"$work/req"
: >"$work/empty"

# Each run answers the next of the 2,000 callers of the history (with two
# AKAs), as a day of sessions would, not one caller a thousand times.
caller=0
run_srif() {  # configuration [request list]
  caller=$(( (caller + 1) % 2000 ))
  printf 'Sysop Bench\nAKA 2:5020/%d\nAKA 1:1/%d@fidonet\nRequestList %s\nResponseList %s\n' \
    "$caller" "$caller" "$work/${2:-req}" "$work/rsp" >"$work/srif"
  "$srif" -c "$work/$1.cfg" -s "$work/srif" >/dev/null
}
named() { grep -c '^+' "$work/rsp" || true; }
for config in plain history; do  # the first history run creates the database
  run_srif "$config"
  [ "$(named)" = 10 ] || { echo "$config: $(named) files named, not 10" >&2; exit 1; }
done

python3 - "$work/history.db" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
now = int(time.time())
with db:
    for table in ("answers", "callers", "requests", "files"):  # the runs' own, from the check
        db.execute(f"DELETE FROM {table}")
    for i in range(100000):
        # Oldest first, as recorded; the oldest 500 are past HistoryKeep.
        when = now - ((99999 - i) * 365 * 86400) // 99500
        node = f"2:5020/{i % 2000}.0"
        size = 1000 + i % 5000
        answer = db.execute("INSERT INTO answers (time, sysop, address, protected, listed, "
                            "files, bytes) VALUES (?, 'Sysop', ?, 0, 1, 2, ?)",
                            (when, node + "@fidonet", 2 * size)).lastrowid
        db.execute("INSERT INTO callers VALUES (?, ?, ?, ?, 0, 2, ?)",
                   (node, when, answer, node + "@fidonet", 2 * size))
        db.execute("INSERT INTO requests VALUES (?, 0, 1, 'FILE.ZIP', 'sent', 2)", (answer,))
        for f in range(2):
            path = f"/srv/area{i % 97}/F{(i * 7 + f) % 50000:07d}.ZIP"
            db.execute("INSERT INTO files (answer, request, path, real, size) "
                       "VALUES (?, 0, ?, ?, ?)", (answer, path, path, size))
PY

now() { date +%s%N; }
# Nanoseconds per call of each case, from the fastest of seven rounds of
# $runs calls; the rounds of the cases alternate, so that a busy machine
# disturbs them alike.
cases=(plain:req history:req plain:empty history:empty)
declare -A best
for round in 1 2 3 4 5 6 7; do
  for case in "${cases[@]}"; do
    start=$(now)
    for ((i = 0; i < runs; i++)); do run_srif "${case%%:*}" "${case#*:}"; done
    took=$(( ($(now) - start) / runs ))
    if [ -z "${best[$case]:-}" ] || [ "$took" -lt "${best[$case]}" ]; then best[$case]=$took; fi
  done
done
run_srif history
[ "$(named)" = 10 ] || { echo "history: $(named) files named, not 10" >&2; exit 1; }
plain_ns=${best[plain:req]}
history_ns=${best[history:req]}
least_ns=$(( ${best[history:empty]} - ${best[plain:empty]} ))
r=$(awk -v a="$history_ns" -v b="$plain_ns" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$r" 'BEGIN { print (r <= 1.3) ? "ok" : "MISSED" }')
printf '10 exact names with History (100,000 earlier answers): %d us, without: %d us, ratio %s (goal <= 1.3: %s)\n' \
  $((history_ns / 1000)) $((plain_ns / 1000)) "$r" "$verdict"
printf 'an empty request list with History: %d us, without: %d us; History costs any answer at least %d us, a ratio of %s for the 10 names\n' \
  $((${best[history:empty]} / 1000)) $((${best[plain:empty]} / 1000)) $((least_ns / 1000)) \
  "$(awk -v l="$least_ns" -v b="$plain_ns" 'BEGIN { printf "%.2f", (b + l) / b }')"
