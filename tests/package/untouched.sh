#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the test suite must leave as it found it: /etc/fido (the installed
# configurations) and /var/log/binkd (binkd's logs and the programs' own).
#
#   untouched.sh save FILE      writes the state to FILE
#   untouched.sh compare FILE   fails, showing the difference, when it changed
# The state is every entry's type, owner, group and mode, and the content of
# every file but binkd's own logs, which a binkd running on the machine
# writes meanwhile. What the running user cannot read is left out.
set -uo pipefail
state() {
  local dir
  for dir in /etc/fido /var/log/binkd; do
    [ -e "$dir" ] || continue
    find "$dir" -printf '%p %y %u:%g %m\n' 2>/dev/null || true
    find "$dir" -type f ! -path '/var/log/binkd/binkd*' -readable -exec sha256sum {} + 2>/dev/null || true
  done | LC_ALL=C sort
}
case ${1:-} in
  save) state >"$2" ;;
  compare)
    if ! state | diff -u "$2" - >"$2.diff"; then
      echo "FAILED: the tests changed /etc/fido or /var/log/binkd:" >&2
      cat "$2.diff" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 save|compare FILE" >&2
    exit 1
    ;;
esac
