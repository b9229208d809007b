#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-index on a large tree, against the same walk and sort by standard tools.
#
#   bench/index_bench.sh [build folder]
#
# Builds a tree of 200,000 empty regular files in 2,000 directories two levels
# below the area (20 x 100 directories of 100 files each) and reports:
#  - row 1 of the table of speed goals: tulix-index with PathAliases and BinarySearch over the
#    whole tree (`tulix-index -c large.cfg`), against
#    `find AREA -type f | LC_ALL=C sort`: the median ratio of 15 rounds of one
#    run of each in turn; goal: at most 1.0;
#  - the peak memory of tulix-index per collected entry at 20,000 and at
#    200,000 entries: the peak resident size of the run less that of a run on
#    a single file (the program, its libraries and buffers), divided by the
#    entries; goal: at most 200 bytes (the raw peak per entry is shown too);
#  - an index of 999,999 entries (one magic name standing for one file on
#    999,999 lines) is written completely, and one more entry gives
#    "Fileindex overrun (...)!" and leaves that index as it was.
# The index of the tree must name every file of it. The tree lives in a
# temporary folder that is removed at the end.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
index="$build/index/tulix-index"
[ -x "$index" ] || { echo "no tulix-index in $build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time for the peak memory" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tulix-index-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"

# Peak resident size in kB of tulix-index on the script $1.
index_kb() { (cd "$work" && peak_kb "$index" -c "$1"); }

# area/dNN/dMM/ with 100 files each; the names differ in their first bytes, so
# that the sort has work to do and the lookup file many letters.
echo "building the tree ..." >&2
for top in $(seq -w 0 19); do
  for mid in $(seq -w 0 99); do mkdir -p "$work/area/d$top/d$mid"; done
done
awk -v work="$work" 'BEGIN {
  letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
  for (t = 0; t < 20; t++) for (m = 0; m < 100; m++) for (f = 0; f < 100; f++) {
    n = (t * 100 + m) * 100 + f
    printf "%s/area/d%02d/d%02d/%s%07d.zip\n", work, t, m, substr(letters, 1 + (n * 7919) % 52, 1), n
  }
}' | xargs -d '\n' touch
files=$(find "$work/area" -type f | wc -l)
mkdir -p "$work/out" "$work/one"
touch "$work/one/file"

printf 'SetMode PathAliases BinarySearch\nFileArea area Depth 2\nIndex out/large\n' > "$work/large.cfg"
printf 'SetMode PathAliases BinarySearch\nFileArea area/d00 Depth 1\nFileArea area/d01 Depth 1\nIndex out/small\n' > "$work/small.cfg"
printf 'SetMode PathAliases BinarySearch\nFileArea one\nIndex out/one\n' > "$work/one.cfg"

run_index() { (cd "$work" && "$index" -c large.cfg); }
run_find() { find "$work/area" -type f | LC_ALL=C sort; }

echo "timing ..." >&2
read -r index_ratio index_us find_us <<<"$(median_pair 15 1 run_index run_find)"
entries_large=$(wc -l < "$work/out/large.data")
aliases_large=$(wc -l < "$work/out/large.alias")
# The index names every file of the tree and nothing else: each data line's
# directory (a "%offset%" into the alias file with PathAliases) and name give
# back exactly the paths find lists.
us=$'\x1f'
awk -F"$us" 'FNR == NR { alias[offset] = $0; offset += length($0) + 1; next }
  { dir = $2; if (match(dir, /^%[0-9]+%/)) dir = alias[substr(dir, 2, RLENGTH - 2)] substr(dir, RLENGTH + 1)
    print dir $1 }' "$work/out/large.alias" "$work/out/large.data" | LC_ALL=C sort >"$work/indexed"
find "$work/area" -type f | LC_ALL=C sort >"$work/found"
if ! cmp -s "$work/indexed" "$work/found"; then
  echo "the index of the tree does not name exactly the files find lists" >&2
  diff "$work/found" "$work/indexed" | head -5 >&2
  exit 1
fi

base_kb=$(index_kb one.cfg)
small_kb=$(index_kb small.cfg)
large_kb=$(index_kb large.cfg)
entries_small=$(wc -l < "$work/out/small.data")

# The limit: a magic name standing for one file on 999,999 lines, then one more.
echo "999,999 entries ..." >&2
mkdir -p "$work/magic"
touch "$work/target"
awk 'BEGIN { for (i = 0; i < 999999; i++) print "../target" }' > "$work/magic/BIG"
printf 'SetMode BinarySearch\nMagicPath magic\nIndex out/full\n' > "$work/full.cfg"
printf 'SetMode BinarySearch\nMagicPath magic\nMagic BIG File target\nIndex out/full\n' > "$work/over.cfg"
full_out=$(cd "$work" && "$index" -c full.cfg) && full_status=0 || full_status=$?
full_lines=$(wc -l < "$work/out/full.data")
full_lookup=$(cat "$work/out/full.lookup")
full_offset=$(stat -c %s "$work/out/full.offset")
before=$(cat "$work"/out/full.* | cksum)
over_out=$(cd "$work" && "$index" -c over.cfg) && over_status=0 || over_status=$?
after=$(cat "$work"/out/full.* | cksum)

awk -v files="$files" -v el="$entries_large" -v al="$aliases_large" -v es="$entries_small" \
    -v bk="$base_kb" -v sk="$small_kb" -v lk="$large_kb" -v fs="$full_status" -v fl="$full_lines" \
    -v flk="$full_lookup" -v fo="$full_offset" -v os="$over_status" -v fout="$full_out" \
    -v oout="$over_out" -v same="$([ "$before" = "$after" ] && echo 1 || echo 0)" 'BEGIN {
  printf "tree: %d files; index: %d entries, %d aliases, every file named\n", files, el, al
  printf "peak memory: %d kB with one file, %d kB at %d entries, %d kB at %d entries\n", bk, sk, es, lk, el
  printf "raw peak per entry: %.0f bytes at %d, %.0f bytes at %d\n", sk * 1024 / es, es, lk * 1024 / el, el
  full_ok = fs == 0 && fl == 999999 && flk == "B 0 1 999999" && fo == 4 * 999999
  over_ok = os == 1 && index(oout, "Fileindex overrun (out/full)!") > 0 && same
  split(fout, lines, "\n")
  printf "999,999 entries: exit %d, %d data lines, lookup \"%s\", %d offset bytes: %s\n", fs, fl, flk, fo, lines[1]
  printf "1,000,000 entries: exit %d, %s; previous index %s\n", os, \
         index(oout, "Fileindex overrun") ? "Fileindex overrun" : "no overrun message", same ? "kept" : "CHANGED"
  exit !(full_ok && over_ok)
}' || { echo "the index at its limit of 999,999 entries is wrong" >&2; exit 1; }

printf '200,000 files: tulix-index %d ms, find | sort %d ms (medians)\n' $((index_us / 1000)) $((find_us / 1000))
goal 1 "tulix-index 200,000 files / find -type f | sort" "$index_ratio" 1.0
per_entry() { awk -v p="$1" -v b="$base_kb" -v n="$2" 'BEGIN { printf "%.0f", (p - b) * 1024 / n }'; }
goal - "tulix-index memory per entry at $entries_small entries (B)" "$(per_entry "$small_kb" "$entries_small")" 200
goal - "tulix-index memory per entry at $entries_large entries (B)" "$(per_entry "$large_kb" "$entries_large")" 200
