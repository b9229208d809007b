#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# System calls per file that a tulix-srif answer names: "*.TXT" over a
# 999,999-entry index in the alias form, of which 8,932 entries are real
# (empty) files that match and are sent (bench/make_files_index.py). Counted
# with strace -f -c over the whole run; goal at most 3.2 per file. The same
# under AnyCase, where "*.TXT" also matches the 198,214 ".txt" entries of 97
# directories that are gone, is printed beside it. Both response lists are
# checked against the data file.
# Usage: bench/syscalls_bench.sh <build dir>
bench_dir=$(cd "$(dirname "$0")" && pwd)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
srif="$build/srif/tulix-srif"
[ -x "$srif" ] || { echo "no $srif: build first" >&2; exit 1; }
for tool in strace python3 awk; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/syscalls-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

echo "building the index (999,999 entries, 8,932 files on disk) ..."
python3 "$bench_dir/make_files_index.py" "$work/idx" "$work/area"
mkdir -p "$work/mail"
printf 'Address 2:5020/1\nIndex %s\nMailDir %s\nLimit *\n' "$work/idx" "$work/mail" >"$work/srif.cfg"
{ cat "$work/srif.cfg"; echo "SetMode AnyCase"; } >"$work/anycase.cfg"
echo '*.TXT' >"$work/req"
printf 'Sysop Bench\nAKA 2:5020/2\nRequestList %s\nResponseList %s\n' "$work/req" "$work/rsp" >"$work/srif"

# The response list the answer must give: every ".TXT" entry in data order,
# its alias resolved.
expected() {
  awk -F'\x1f' 'BEGIN { offset = 0 } NR == FNR { at[offset] = $0; offset += length($0) + 1; next }
    $1 ~ /\.TXT$/ { split($2, p, "%"); print "+" at[p[2]] "/" $1 }' "$work/idx.alias" "$work/idx.data"
}
expected >"$work/expected"
files=$(wc -l <"$work/expected")

# Runs the answer under strace; prints the number of system calls.
count() {
  strace -f -c -o "$work/strace" "$srif" -c "$work/$1.cfg" -s "$work/srif" >/dev/null 2>&1 || true
  cmp -s "$work/rsp" "$work/expected" || { echo "$1: response list differs from the data file" >&2; exit 1; }
  awk '$NF == "total" { print $(NF - 2) ~ /^[0-9]+$/ ? $(NF - 2) : $(NF - 1) }' "$work/strace"
}
check() { if awk -v r="$1" -v g="$2" 'BEGIN { exit !(r <= g) }'; then echo ok; else echo MISSED; fi; }

calls=$(count srif)
per=$(awk -v c="$calls" -v f="$files" 'BEGIN { printf "%.2f", c / f }')
printf 'system calls per file named (*.TXT, %d files): %s (%d calls; goal <= 3.2: %s)\n' \
  "$files" "$per" "$calls" "$(check "$per" 3.2)"
calls=$(count anycase)
per=$(awk -v c="$calls" -v f="$files" 'BEGIN { printf "%.2f", c / f }')
printf 'the same under AnyCase (198,214 more matches in 97 gone directories): %s per file (%d calls)\n' \
  "$per" "$calls"
