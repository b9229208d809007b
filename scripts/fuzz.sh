#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (build-fuzz, clang) and runs each for a bounded
# time on a scratch copy of its seed corpus. Prints per target the executions
# and the coverage of libFuzzer's last line; fails when any target found a
# crash, a leak, a timeout or a sanitizer report.
#
#   scripts/fuzz.sh [seconds per target]     (default 20)
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
targets=(srif_config index_script list_script srif_reader request_list ftn_address
         index_search index_complete bbs_line define diz)

# clang with its libFuzzer and sanitizer runtimes: can it link a fuzzer?
can_fuzz() {
  command -v clang++ >/dev/null || return 1
  local probe
  probe=$(mktemp -d "${TMPDIR:-/tmp}/tulix-fuzz-probe.XXXXXX")
  printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' >"$probe/probe.cc"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}

if ! can_fuzz; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: clang libclang-rt-dev"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null && apt-get install -y -qq clang libclang-rt-dev >/dev/null
  else
    echo "clang with libFuzzer is missing; install it with: sudo apt-get install clang libclang-rt-dev" >&2
    exit 1
  fi
fi

if ! CXX=clang++ cmake -S . -B build-fuzz -DTULIX_FUZZ=ON -DTULIX_TESTS=OFF >/dev/null ||
   ! cmake --build build-fuzz -j"$(nproc)" --target fuzzers >/dev/null; then
  echo "fuzz build failed" >&2
  echo "0 passed, ${#targets[@]} failed"
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tulix-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The targets make a sandbox directory per input: on a memory file system
# they run several times faster.
sandboxes="$scratch/tmp"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then sandboxes=$(mktemp -d /dev/shm/tulix-fuzz.XXXXXX); fi
trap 'rm -rf "$scratch" "$sandboxes"' EXIT
mkdir -p "$sandboxes"

export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1
export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1

passed=0
failed=0
for target in "${targets[@]}"; do
  corpus="$scratch/corpus/$target"
  artifacts="$scratch/artifacts/$target/"
  log="$scratch/$target.log"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null
  cp fuzz/regressions/"$target"/* "$corpus"/ 2>/dev/null
  # Standard output is closed: the programs' messages would bury the report.
  TMPDIR="$sandboxes" "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=1 -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1
  status=$?
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  reported=$(grep -cE 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|ERROR: libFuzzer|invariant broken' "$log")
  if [ "$status" -eq 0 ] && [ -n "$done_line" ] && [ "$reported" -eq 0 ]; then
    execs=${done_line%%[[:space:]]*}
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    printf '%-15s ok      %9s executions  cov %5s  ft %6s\n' "$target" "${execs#\#}" "$cov" "$ft"
    passed=$((passed + 1))
  else
    printf '%-15s FAILED  (exit status %s)\n' "$target" "$status"
    grep -E 'ERROR:|runtime error:|invariant broken|SUMMARY|Test unit written' "$log" | head -n 20
    tail -n 40 "$log" | sed 's/^/    /'
    # The inputs that failed outlive the scratch directory.
    if compgen -G "$artifacts*" >/dev/null; then
      mkdir -p "build-fuzz/artifacts/$target"
      cp "$artifacts"* "build-fuzz/artifacts/$target/"
      echo "    kept in build-fuzz/artifacts/$target/"
    fi
    failed=$((failed + 1))
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
