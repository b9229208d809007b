# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2154 # work: set by the benchmark
# Sourced by the benchmarks after they set `work` (their temporary folder):
# timing, instruction and system call counts, and the goal lines that
# bench/run.sh gathers into its summary.
#
# Times are ratios of two commands measured in one run: the two take turns,
# round by round (the order flipping every round), and the figure is the
# median of the rounds' ratios, so that a load that comes and goes on a shared
# machine weighs on both alike and one slow round moves nothing. Figures that
# must not depend on the load at all are counts: instructions under callgrind
# (`valgrind --tool=callgrind`, total Ir), system calls under `strace -f -c`,
# peak resident sizes from `/usr/bin/time -f %M`.

export LC_ALL=C

# Microseconds since the epoch, without starting a process.
now_us() {
  local t=${EPOCHREALTIME/./}
  echo "$((10#$t))"
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# median_pair ROUNDS COUNT FIRST SECOND: ROUNDS rounds of COUNT calls of each
# of two commands (functions without arguments) in turn. Prints "ratio
# first_us second_us": the median of the rounds' ratios FIRST / SECOND and
# the median microseconds per call of each. Output goes to a file, not
# /dev/null: GNU grep stops at the first match when it sees its output is
# /dev/null.
median_pair() {
  local rounds=$1 count=$2 round i start took which
  local -a commands=("$3" "$4") order
  : >"$work/pair.times"
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2)); then order=(1 0); else order=(0 1); fi
    local -a per=(0 0)
    for which in "${order[@]}"; do
      start=$(now_us)
      for ((i = 0; i < count; i++)); do "${commands[$which]}" >"$work/pair.out"; done
      took=$(($(now_us) - start))
      per[which]=$took
    done
    echo "${per[0]} ${per[1]}" >>"$work/pair.times"
  done
  local ratio first second
  ratio=$(awk '{ print $1 / ($2 > 0 ? $2 : 1) }' "$work/pair.times" | median)
  first=$(awk -v n="$count" '{ print $1 / n }' "$work/pair.times" | median)
  second=$(awk -v n="$count" '{ print $2 / n }' "$work/pair.times" | median)
  printf '%.2f %.0f %.0f\n' "$ratio" "$first" "$second"
}

# Total instructions (callgrind's Ir) of one run of the command given, the
# children it forks included (the history's checkpoint runs in one); its
# output is dropped, and it must end normally. Each process writes its own
# file, and the counts are dumped before a fork, so that a child does not
# start with its parent's: the parts add up to the run.
instructions() {
  command -v valgrind >/dev/null || return 1
  rm -f "$work"/callgrind.out.*
  valgrind --tool=callgrind --dump-before=fork --callgrind-out-file="$work/callgrind.out.%p" "$@" \
    >/dev/null 2>"$work/callgrind.err" || { cat "$work/callgrind.err" >&2; return 1; }
  awk '$1 == "totals:" { sum += $2 } END { print sum }' "$work"/callgrind.out.*
}

# Total system calls of one run of the command given, its children
# included; its output is dropped, and it must end normally.
system_calls() {
  command -v strace >/dev/null || return 1
  strace -f -c -o "$work/strace.out" "$@" >/dev/null || return 1
  awk '$NF == "total" { print $4 }' "$work/strace.out"
}

# Peak resident size in kB of one run of the command given (output dropped).
peak_kb() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null || return 1
  tail -1 "$work/peak"
}

# The smallest of nine peaks: the resident size of one run varies by a few
# hundred kB with the pages the loader happens to touch (a spread of 250 kB
# over 15 runs of a 2.3 MB answer), more than a goal of 10 % leaves.
least_peak_kb() {
  local i
  for i in 1 2 3 4 5 6 7 8 9; do peak_kb "$@" || return 1; done | sort -n | head -1
}

# A goal line, and its record for bench/run.sh's summary (the file named by
# TULIX_BENCH_ROWS, when set): tab-separated row, what, figure, goal,
# verdict. The row is the number of the row of the table of speed goals the figure
# stands for, or "-" for the benchmarks' other goals.
record() {
  printf '%s: %s (goal %s): %s\n' "$2" "$3" "$4" "$5"
  if [ -n "${TULIX_BENCH_ROWS:-}" ]; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" >>"$TULIX_BENCH_ROWS"
  fi
}

# goal ROW WHAT FIGURE MOST: a figure whose goal is at most MOST.
goal() {
  local verdict
  verdict=$(awk -v f="$3" -v g="$4" 'BEGIN { print (f + 0 <= g + 0) ? "ok" : "MISSED" }')
  record "$1" "$2" "$3" "at most $4" "$verdict"
}

# skip ROW WHAT REASON: a figure that cannot be measured here.
skip() {
  printf '%s: skipped (%s)\n' "$2" "$3"
  if [ -n "${TULIX_BENCH_ROWS:-}" ]; then
    printf '%s\t%s\t-\t-\tskipped (%s)\n' "$1" "$2" "$3" >>"$TULIX_BENCH_ROWS"
  fi
}
