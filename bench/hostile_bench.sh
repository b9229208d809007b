#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tulix-srif against hostile request lists, on a synthetic index of 999,999
# entries (BinarySearch):
#   - a mix of every hostile kind of line (names found and missing, short
#     prefixes, leading wildcards that match nothing, binary bytes, "/" and
#     "..", passwords, wildcard-only patterns, 4094-character names) at
#     10,000 and at 100,000 lines: the run time grows at most linearly (goal:
#     a ratio of 12 at most);
#   - 10,000 wildcard patterns that match nothing, of four shapes, and 10,000
#     missing names, against one full scan of the data file: a leading
#     wildcard scanned on its own costs one full scan, a name or prefix
#     without bisection (sequential, or AnyCase) a letter's run.
# Every run must end normally and send nothing (no entry's file exists).
# Usage: bench/hostile_bench.sh <build dir>
bench_dir=$(cd "$(dirname "$0")" && pwd)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
srif="$build/srif/tulix-srif"
[ -x "$srif" ] || { echo "no $srif: build first" >&2; exit 1; }
for tool in python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/hostile-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$(dirname "$0")/lib.sh"

# Writes base.data (sorted byte-wise), base.lookup, base.alias (empty) and
# base.offset for `count` synthetic entries in the directory form, their
# first bytes spread over 62 letters and digits.
make_index() {
  python3 "$bench_dir/make_index.py" "$1" "$2" 7
}

# A request list of `lines` lines, the hostile kinds in turn; `sample` holds
# names of the index.
make_mix() {
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
out, lines, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = open(sample, "rb").read().split(b"\n")[:-1]
rng = random.Random(7)
def junk():
    body = bytes(rng.choice([0x00, 0x01, 0x1F, 0x7F, 0x80, 0xFF, 0x0D, 0x41, 0x2A, 0x3F])
                 for _ in range(rng.randrange(5, 60)))
    return b"\x01" + body  # a NUL at the very start would end the list
with open(out, "wb") as f:
    for i in range(lines):
        name = names[i % len(names)]
        kind = i % 10
        if kind == 0:
            line = name  # found
        elif kind == 1:
            line = b"Z%07d.QQQ" % i  # missing
        elif kind == 2:
            line = name[:5] + b"*"  # a short literal prefix
        elif kind == 3:
            line = b"*nomatch%d.zip" % i  # a leading wildcard that matches nothing
        elif kind == 4:
            line = b"../area%d/" % (i % 97) + name if i % 20 < 10 else b"/etc/passwd%d" % i
        elif kind == 5:
            line = junk()
        elif kind == 6:
            line = name + b" !pw%d" % i  # a wrong password
        elif kind == 7:
            line = b"?" * (13 + i % 30) if i % 20 < 10 else b"*?????????????*"
        elif kind == 8:
            line = b"B" * 4094 if i % 100 == 8 else b"%s/../%s" % (name, name)
        else:
            line = b'"' + name + b'" "!"'
        f.write(line + b"\n")
PY
}

# The configuration and SRIF of one run against index `base`.
setup_run() {
  local name=$1 base=$2 modes=$3
  mkdir -p "$work/$name/mail"
  {
    printf 'Address 2:5020/1\nIndex %s\nMailDir %s\nLimit * Files 20 Bytes 10MB\n' \
      "$base" "$work/$name/mail"
    [ -z "$modes" ] || echo "SetMode $modes"
  } >"$work/$name/srif.cfg"
  printf 'Sysop Bench\nAKA 2:5020/2\nRequestList %s\nResponseList %s\n' \
    "$work/$name/req" "$work/$name/rsp" >"$work/$name/srif"
}

# Milliseconds of the fastest of `rounds` runs; each run must end normally
# and send nothing.
best_ms() {
  local name=$1 rounds=$2 i start took fastest=0
  for ((i = 0; i < rounds; i++)); do
    start=$(date +%s%N)
    "$srif" -c "$work/$name/srif.cfg" -s "$work/$name/srif" >"$work/$name/out" ||
      { echo "$name: tulix-srif failed" >&2; cat "$work/$name/out" >&2; exit 1; }
    took=$((($(date +%s%N) - start) / 1000000))
    if [ "$fastest" -eq 0 ] || [ "$took" -lt "$fastest" ]; then fastest=$took; fi
  done
  if [ -s "$work/$name/rsp" ]; then echo "$name: files sent" >&2; exit 1; fi
  echo "$fastest"
}
# The fastest microseconds of two runs, `rounds` rounds each, taken in turn
# round by round, so that a load that comes and goes weighs on both alike;
# prints "fastestA fastestB". Each run must end normally and send nothing.
best_ms_pair() {
  local first=$1 second=$2 rounds=$3 i name start took
  local -A fastest=([$first]=0 [$second]=0)
  for ((i = 0; i < rounds; i++)); do
    for name in "$first" "$second"; do
      start=$(date +%s%N)
      "$srif" -c "$work/$name/srif.cfg" -s "$work/$name/srif" >"$work/$name/out" ||
        { echo "$name: tulix-srif failed" >&2; cat "$work/$name/out" >&2; exit 1; }
      took=$((($(date +%s%N) - start) / 1000))
      if [ "${fastest[$name]}" -eq 0 ] || [ "$took" -lt "${fastest[$name]}" ]; then
        fastest[$name]=$took
      fi
    done
  done
  for name in "$first" "$second"; do
    if [ -s "$work/$name/rsp" ]; then echo "$name: files sent" >&2; exit 1; fi
  done
  echo "${fastest[$first]} ${fastest[$second]}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }

echo "building a synthetic index of 999,999 entries ..."
make_index "$work/big" 999999
us=$'\x1f'
awk -F"$us" 'NR % 1009 == 3 { print $1 }' "$work/big.data" >"$work/sample"

for lines in 10000 100000; do
  setup_run "mix$lines" "$work/big" BinarySearch
  make_mix "$work/mix$lines/req" "$lines" "$work/sample"
done
small=$(best_ms mix10000 3)
large=$(best_ms mix100000 3)
r=$(ratio "$large" "$small")
printf 'hostile mix, BinarySearch: 10,000 lines %d ms, 100,000 lines %d ms\n' "$small" "$large"
goal - "hostile mix 100,000 lines / 10,000" "$r" 12
peak=$(/usr/bin/time -f %M "$srif" -c "$work/mix100000/srif.cfg" -s "$work/mix100000/srif" 2>&1 >/dev/null | tail -1)
printf 'hostile mix: peak memory at 100,000 lines %d kB\n' "$peak"

# One leading wildcard alone: a full scan of the data file.
setup_run scan "$work/big" BinarySearch
echo '*nomatch.zip' >"$work/scan/req"
scan=$(best_ms scan 3)
printf 'one leading wildcard (a full scan of %d MB): %d ms; 10,000 such scans would take about %d s\n' \
  $(($(stat -c %s "$work/big.data") / 1000000)) "$scan" $((scan * 10000 / 1000))

# 10,000 patterns that match nothing, of four shapes, and 10,000 missing names.
# "*?{n}*": wildcards alone, 3,000 distinct ones, none fitting a 12-byte name.
shapes=('*nomatch%d.zip' '*nomatch%d*' '?%dnomatch*' '*?{n}*' 'A9%05d*.ZIP' 'A9%05d.ZIP')
for shape in "${shapes[@]}"; do
  for modes in BinarySearch "" AnyCase; do
    case "$shape" in A9*) ;; *) [ "$modes" = BinarySearch ] || continue ;; esac
    setup_run wild "$work/big" "$modes"
    python3 -c "import sys
for i in range(10000):
    print(sys.argv[1].replace('?{n}', '?' * (13 + i % 3000)) if '{n}' in sys.argv[1] else sys.argv[1] % i)" \
      "$shape" >"$work/wild/req"
    ms=$(best_ms wild 3)
    printf '10,000 non-matching %-16s %-13s %6d ms (%s x one full scan)\n' \
      "\"$shape\"," "${modes:-sequential}:" "$ms" "$(ratio "$ms" "$scan")"
  done
done

# 10,000 distinct wildcard lines, each matching every file of a 50,000-file
# protected area, asked without its password: once the refusals the run keeps
# are reached, a line that can no longer change the answer costs no scan.
# Goal: all 10,000 lines cost at most 1.5 times the first 100 of them.
python3 - "$work/protected" <<'PY'
import struct, sys
base = sys.argv[1]
names = [f"f{i:05d}.zip" for i in range(50000)]
data, offsets = bytearray(), bytearray()
for name in names:
    offsets += struct.pack("<I", len(data))
    data += f"{name}\x1f/bench/protected/\x1fpw\n".encode()
open(base + ".data", "wb").write(data)
open(base + ".offset", "wb").write(offsets)
open(base + ".alias", "wb").close()
open(base + ".lookup", "w").write(f"f 0 1 {len(names)}\n")
PY
python3 -c "
for a in range(1, 101):
    for b in range(1, 101):
        print('f' + '*' * a + '.' + '*' * b)" >"$work/protected.req"
for lines in 100 10000; do
  setup_run "protected$lines" "$work/protected" BinarySearch
  echo "MaxRequests 0" >>"$work/protected$lines/srif.cfg"
  head -n "$lines" "$work/protected.req" >"$work/protected$lines/req"
done
pair=$(best_ms_pair protected100 protected10000 25)
read -r first all <<<"$pair"
r=$(ratio "$all" "$first")
printf '10,000 distinct lines matching all of a 50,000-file protected area: first 100 %d ms, all 10,000 %d ms\n' \
  $((first / 1000)) $((all / 1000))
goal - "10,000 lines on a protected area / the first 100" "$r" 1.5
