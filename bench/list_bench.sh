#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-list on one large file area, against `ls -l` of the same directory.
#
#   bench/list_bench.sh [build folder]
#
# Builds an area of 20,000 files with a files.bbs describing every one of them
# (and a dir.bbs), lists it with tulix-list in files.bbs and dir.bbs modes and
# times that against `ls -l`; then does the same with 200,000 files. Goals:
# tulix-list within 3x of `ls -l` at 20,000 files, and its time at 200,000
# files within 12x of its time at 20,000 (no step that grows quadratically).
# Each figure is the best of a few runs. The tree lives in a temporary folder
# that is removed at the end.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
list="$build/list/tulix-list"
[ -x "$list" ] || { echo "no tulix-list in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tulix-list-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=3

# best_of: the fastest of $runs runs.
. "$(dirname "$0")/timing.sh"

# An area of $1 files named F0000001.ZIP and up, a files.bbs in reverse order
# (so that matching cannot lean on the order) with a counter and a
# continuation line for every file, and a dir.bbs.
make_area() {
  local count=$1 area=$2
  mkdir -p "$area"
  (cd "$area" && seq -f 'F%07g.ZIP' 1 "$count" | xargs touch)
  seq "$count" -1 1 | awk '{ printf "F%07d.ZIP [%2d] Archive number %d of the benchmark area\n  second line of %d\n", $1, $1 % 100, $1, $1 }' \
    > "$area/files.bbs"
  echo "Benchmark area of $count files" > "$area/dir.bbs"
}

cat > "$work/list.cfg" <<'CFG'
Define files.bbs NameFormat DOS CounterPos 14 CounterFormat Square-2 DescPos 19
Define Filelist NameFormat DOS SizePos 14 SizeWidth 6 SizeFormat Unit DatePos 21 DateFormat ISO DescPos 32 DescWidth 47
Exclude files.bbs
Exclude dir.bbs
InfoMode files.bbs dir.bbs
FileList ./allfiles.txt
FileArea Benchmark Path area
CFG

run_list() { (cd "$work" && "$list" -c list.cfg); }

make_area 20000 "$work/area"
small_list=$(best_of run_list)
small_ls=$(best_of ls -l "$work/area")
listed=$(grep -c '^F' "$work/allfiles.txt")
rm -rf "$work/area"

make_area 200000 "$work/area"
large_list=$(best_of run_list)
large_ls=$(best_of ls -l "$work/area")

awk -v sl="$small_list" -v ss="$small_ls" -v ll="$large_list" -v ls="$large_ls" -v n="$listed" 'BEGIN {
  small = sl / ss; growth = ll / sl
  printf "files listed at 20,000:      %d\n", n
  printf "20,000 files:   tulix-list %.3f s   ls -l %.3f s   ratio %.2fx (goal 3x)\n", sl, ss, small
  printf "200,000 files:  tulix-list %.3f s   ls -l %.3f s   ratio %.2fx\n", ll, ls, ll / ls
  printf "200,000 vs 20,000 for tulix-list: %.2fx (goal 12x)\n", growth
  ok = small <= 3 && growth <= 12 && n == 20000
  print ok ? "goals met" : "GOALS MISSED"
  exit !ok
}'
