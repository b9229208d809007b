# SPDX-License-Identifier: MIT
# Sourced by the package tests: counts the checks and names each one that
# failed; `summary` prints the count and succeeds only when none failed.
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
  fi
}
summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
