#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as Debian builds it (dpkg-buildpackage -us -uc -b,
# as the calling user), from a copy of the source tree in FOLDER/tulix, so
# that nothing is written beside the sources; the .deb, .changes and
# .buildinfo land in FOLDER.
#
#   scripts/build-deb.sh FOLDER [--with-tests]
# Without --with-tests the build runs under the nocheck profile: no test is
# built or run, and no test tool needs to be installed.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 FOLDER [--with-tests]" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
tests=${2:-}

rm -rf "$out/tulix"
rm -f "$out"/tulix_* "$out"/tulix-dbgsym_*
mkdir "$out/tulix"
# The sources without git's data and without build folders (a folder at the
# top that holds a CMakeCache.txt, or the output folder itself).
excludes=(--exclude=./.git)
for entry in "$top"/* "$top"/.[!.]*; do
  [ -d "$entry" ] || continue
  if [ -f "$entry/CMakeCache.txt" ] || [ "$(cd "$entry" && pwd)" = "$out" ] ||
    case $out/ in "$(cd "$entry" && pwd)"/*) true ;; *) false ;; esac; then
    excludes+=("--exclude=./$(basename "$entry")")
  fi
done
tar -C "$top" "${excludes[@]}" -cf - . | tar -C "$out/tulix" -xf -

cd "$out/tulix"
if [ "$tests" = --with-tests ]; then
  dpkg-buildpackage -us -uc -b
else
  DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" DEB_BUILD_PROFILES=nocheck \
    dpkg-buildpackage -us -uc -b
fi
