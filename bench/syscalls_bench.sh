#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# System calls per file that a tulix-srif answer names, where the index is
# as tulix-index writes it with PathAliases: "*.TXT" over 999,999 entries in
# the alias form, beneath 97 file areas that its generation file records, of
# which 8,932 entries are real (empty) files that match and are sent
# (bench/make_files_index.py). Counted with strace -f -c over the whole run
# (bench/lib.sh); goal at most 3.2 per file, as row 4 of the table of speed goals,
# which srif_bench.sh measures on an index in the directory form. The same
# answer under AnyCase, where "*.TXT" also matches the 198,214 ".txt"
# entries of 97 directories that are gone, is printed beside it. Both
# response lists are checked against the data file.
# Usage: bench/syscalls_bench.sh <build dir>
bench_dir=$(cd "$(dirname "$0")" && pwd)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
srif="$build/srif/tulix-srif"
[ -x "$srif" ] || { echo "no $srif: build first" >&2; exit 1; }
for tool in python3 awk; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/syscalls-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"
if ! command -v strace >/dev/null; then
  skip - "system calls per file named, *.TXT in the alias form" "no strace"
  exit 0
fi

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

# Runs the answer under strace, checks its response list; prints the number
# of system calls.
count() {
  local calls
  rm -f "$work/rsp"
  calls=$(system_calls "$srif" -c "$work/$1.cfg" -s "$work/srif") ||
    { echo "$1: tulix-srif failed under strace" >&2; exit 1; }
  cmp -s "$work/rsp" "$work/expected" || { echo "$1: response list differs from the data file" >&2; exit 1; }
  echo "$calls"
}

calls=$(count srif)
per=$(awk -v c="$calls" -v f="$files" 'BEGIN { printf "%.2f", c / f }')
printf '*.TXT in the alias form: %d system calls for %d files named\n' "$calls" "$files"
goal - "system calls per file named, *.TXT in the alias form" "$per" 3.2
calls=$(count anycase)
per=$(awk -v c="$calls" -v f="$files" 'BEGIN { printf "%.2f", c / f }')
printf 'the same under AnyCase (198,214 more matches in 97 gone directories): %d system calls, %s per file named\n' \
  "$calls" "$per"
