#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lintian on the package build's .changes, as pedantic as lintian gets: any
# error, warning, info or pedantic tag fails, except the overrides the
# package carries (each with a comment saying why).
#
#   lintian_test.sh FOLDER-WITH-THE-CHANGES   (exit status 77, skipped, without lintian)
set -uo pipefail
if ! command -v lintian >/dev/null; then
  echo "SKIPPED: lintian is missing (Debian package lintian)"
  exit 77
fi
changes=$(ls "$1"/tulix_*.changes) || exit 1
root=()
[ "$(id -u)" -eq 0 ] && root=(--allow-root)
lintian "${root[@]}" --pedantic --display-info --fail-on error,warning,info,pedantic "$changes"
