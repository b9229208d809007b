#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-list on one large file area, against `ls -l` of the same directory and
# against itself on an area a tenth as large.
#
#   bench/list_bench.sh [build folder]
#
# Builds two areas, of 20,000 and of 200,000 files, each with a files.bbs
# describing every one of its files (and a dir.bbs), and lists each with
# tulix-list in files.bbs and dir.bbs modes (`tulix-list -c list20000.cfg`,
# `tulix-list -c list200000.cfg`). Times are median ratios of rounds of two
# commands in turn (bench/lib.sh). Goals:
#  - tulix-list at 20,000 files against `ls -l AREA`: at most 3;
#  - row 7 of the table of speed goals: its memory per file at 200,000 files, the growth of
#    the peak resident size (/usr/bin/time -f %M, the least of nine runs)
#    from 20,000 to 200,000 files divided by the 180,000 files more: at most
#    250 bytes;
#  - row 8: its time at 200,000 files against its time at 20,000: at most 11
#    (no step that grows faster than the files).
# Each list must name every file of its area with its description. The areas
# live in a temporary folder that is removed at the end.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
list="$build/list/tulix-list"
[ -x "$list" ] || { echo "no tulix-list in $build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time for the peak memory" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tulix-list-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"

# An area of $1 files named F0000001.ZIP and up, a files.bbs in reverse order
# (so that matching cannot lean on the order) with a counter and a
# continuation line for every file, a dir.bbs, and the configuration that
# lists it into allfiles$1.txt.
make_area() {
  local count=$1 area=$work/area$1
  mkdir -p "$area"
  (cd "$area" && seq -f 'F%07g.ZIP' 1 "$count" | xargs touch)
  seq "$count" -1 1 | awk '{ printf "F%07d.ZIP [%2d] Archive number %d of the benchmark area\n  second line of %d\n", $1, $1 % 100, $1, $1 }' \
    > "$area/files.bbs"
  echo "Benchmark area of $count files" > "$area/dir.bbs"
  cat > "$work/list$count.cfg" <<CFG
Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-2 DescPos 19
Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 DateFormat ISO DescPos 32 DescWidth 47
Exclude files.bbs
Exclude dir.bbs
InfoMode files.bbs dir.bbs
FileList ./allfiles$count.txt
FileArea Benchmark Path area$count
CFG
}

# Every file listed once, in order, with the first line of its description.
check_list() {
  local count=$1 out=$work/allfiles$1.txt
  if [ "$(grep -c '^F' "$out")" -ne "$count" ] ||
    ! grep '^F' "$out" | awk -v n="$count" '{ if ($1 != sprintf("F%07d.ZIP", NR) ||
        index($0, "Archive number " NR " of the benchmark") == 0) exit 1 } END { exit NR != n }'; then
    echo "the list of $count files does not name every file with its description" >&2
    exit 1
  fi
}

echo "building areas of 20,000 and 200,000 files ..." >&2
make_area 20000
make_area 200000
list_small() { (cd "$work" && "$list" -c list20000.cfg); }
list_large() { (cd "$work" && "$list" -c list200000.cfg); }
ls_small() { ls -l "$work/area20000"; }
list_small >/dev/null
list_large >/dev/null
check_list 20000
check_list 200000

read -r small_ratio small_us ls_us <<<"$(median_pair 9 1 list_small ls_small)"
read -r growth large_us _ <<<"$(median_pair 9 1 list_large list_small)"
small_kb=$(cd "$work" && least_peak_kb "$list" -c list20000.cfg)
large_kb=$(cd "$work" && least_peak_kb "$list" -c list200000.cfg)
check_list 20000
check_list 200000
per_file=$(awk -v s="$small_kb" -v l="$large_kb" 'BEGIN { printf "%.0f", (l - s) * 1024 / 180000 }')

printf '20,000 files: tulix-list %d ms, ls -l %d ms; 200,000 files: tulix-list %d ms (medians)\n' \
  $((small_us / 1000)) $((ls_us / 1000)) $((large_us / 1000))
printf 'peak memory: %d kB at 20,000 files, %d kB at 200,000\n' "$small_kb" "$large_kb"
goal - "tulix-list 20,000 files / ls -l" "$small_ratio" 3
goal 7 "tulix-list memory per file at 200,000 files (B)" "$per_file" 250
goal 8 "tulix-list 200,000 files / 20,000 (time)" "$growth" 11
