#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-srif with a request history against tulix-srif without one: an answer
# of 10 exact names (BinarySearch) from the 999,999-entry index, the 10 files
# on disk, with a history of 100,000 earlier answers (2,000 callers, one
# answer every five minutes for a year and half a day: the oldest half day
# is past the default HistoryKeep of 365 days, as in a history that is pruned
# once its oldest answer is a day past HistoryKeep, so that a run of the day
# does not prune) and a rule with Day and Week quotas, so that each run counts
# the caller's quotas (never reached, not even by the runs of the benchmark
# itself) and records its answer.
#   - row 5 of the table of speed goals: the instructions of the answer without History
#     (`valgrind --tool=callgrind`, total Ir, median of 3 runs; goal: at most
#     1.0 M); skipped without valgrind;
#   - row 6: the instructions of the same answer with History (goal: at most
#     2.8 M);
#   - its time with History against without, the median ratio of rounds of
#     the two in turn (goal: at most 1.3).
# It also times an empty request list (binkd starts the responder for an
# empty .req too) with and without History: what History costs an answer
# that names nothing, opening the database and recording the answer, is
# the least it can cost any answer. Every answer must name the 10 files.
# Usage: bench/history_bench.sh <build dir>
bench_dir=$(cd "$(dirname "$0")" && pwd)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
srif="$build/srif/tulix-srif"
[ -x "$srif" ] || { echo "no $srif: build first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/history-bench-XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
runs=${RUNS:-20}  # calls per round
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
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
printf '%b' "${common}Limit * Files 20\n" >"$work/plain.cfg"
printf '%b' "${common}History $work/history.db\nLimit * Files 20 Day Files 100000 Week Bytes 100GB\n" \
  >"$work/history.cfg"
printf '%s\n' "${exact[@]}" >"$work/req"
: >"$work/empty"

# Each run answers the next of the 2,000 callers of the history (with two
# AKAs), as a day of sessions would, not one caller a thousand times.
caller=0
next_caller() {  # [request list]
  caller=$(( (caller + 1) % 2000 ))
  printf 'Sysop Bench\nAKA 2:5020/%d\nAKA 1:1/%d@fidonet\nRequestList %s\nResponseList %s\n' \
    "$caller" "$caller" "$work/${1:-req}" "$work/rsp" >"$work/srif"
}
run_srif() {  # configuration [request list]
  next_caller "${2:-}"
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
        # Oldest first, as recorded; the oldest half day is past HistoryKeep.
        when = now - ((99999 - i) * (365 * 86400 + 43200)) // 99999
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

plain_req() { run_srif plain req; }
history_req() { run_srif history req; }
plain_empty() { run_srif plain empty; }
history_empty() { run_srif history empty; }
read -r r history_us plain_us <<<"$(median_pair 15 "$runs" history_req plain_req)"
read -r _ history_empty_us plain_empty_us <<<"$(median_pair 15 "$runs" history_empty plain_empty)"
run_srif history
[ "$(named)" = 10 ] || { echo "history: $(named) files named, not 10" >&2; exit 1; }
least_us=$((history_empty_us - plain_empty_us))
printf '10 exact names with History (100,000 earlier answers): %d us, without: %d us\n' \
  "$history_us" "$plain_us"
goal - "10 exact names with History / without (time)" "$r" 1.3
printf 'an empty request list with History: %d us, without: %d us; History costs any answer at least %d us, a ratio of %s for the 10 names\n' \
  "$history_empty_us" "$plain_empty_us" "$least_us" \
  "$(awk -v l="$least_us" -v b="$plain_us" 'BEGIN { printf "%.2f", (b + l) / b }')"

# Instructions: the median of three answers of each kind, each one checked.
if command -v valgrind >/dev/null; then
  for config in plain history; do
    for i in 1 2 3; do
      next_caller req
      instructions "$srif" -c "$work/$config.cfg" -s "$work/srif" >>"$work/$config.ir" ||
        { echo "$config: tulix-srif failed under callgrind" >&2; exit 1; }
      [ "$(named)" = 10 ] || { echo "$config under callgrind: $(named) files named, not 10" >&2; exit 1; }
    done
  done
  millions() { median <"$work/$1.ir" | awk '{ printf "%.2f", $1 / 1e6 }'; }
  goal 5 "instructions of 10 names without History (M)" "$(millions plain)" 1.0
  goal 6 "instructions of 10 names with History (M)" "$(millions history)" 2.8
else
  skip 5 "instructions of 10 names without History (M)" "no valgrind"
  skip 6 "instructions of 10 names with History (M)" "no valgrind"
fi
