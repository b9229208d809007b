#!/bin/sh
# SPDX-License-Identifier: MIT
# Lint every manual page in a directory: each page must pass
# "mandoc -T lint -W warning" and, when groff is installed, "groff -man -ww -z"
# without a single message.
#
# Usage: lint.sh MAN-DIRECTORY
# Exit status: 0 when every page is clean, 1 otherwise.

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 MAN-DIRECTORY" >&2
    exit 1
fi
dir=$1

if ! command -v mandoc >/dev/null 2>&1; then
    echo "lint.sh: mandoc not found (install the mandoc package)" >&2
    exit 1
fi
have_groff=no
command -v groff >/dev/null 2>&1 && have_groff=yes

passed=0
failed=0
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT HUP INT TERM

for page in "$dir"/*.[1-9]; do
    [ -f "$page" ] || continue
    ok=yes
    if ! mandoc -T lint -W warning "$page" >"$out" 2>&1 || [ -s "$out" ]; then
        ok=no
        echo "$page: mandoc reports:"
        sed 's/^/    /' "$out"
    fi
    if [ "$have_groff" = yes ]; then
        if ! groff -man -ww -z "$page" >"$out" 2>&1 || [ -s "$out" ]; then
            ok=no
            echo "$page: groff reports:"
            sed 's/^/    /' "$out"
        fi
    fi
    if [ "$ok" = yes ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
done

if [ $((passed + failed)) -eq 0 ]; then
    echo "lint.sh: no manual pages in $dir" >&2
    echo "0 passed, 0 failed"
    exit 1
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
