#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks iftoss, the tosser of the Debian package ifgate, into DIR for the
# packet tests, without installing the package: ifgate depends on a mail
# transfer agent that the tests do not need. Nothing else is changed on the
# machine. Exits 0 also when the package cannot be fetched (offline, no
# apt-get): the tests that need iftoss then skip and say why.
set -uo pipefail
dir=${1:?usage: fetch-ifgate.sh DIR}
iftoss=$dir/usr/lib/ifmail/iftoss
[ -x "$iftoss" ] && exit 0
if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
  echo "fetch-ifgate: apt-get and dpkg are needed to fetch ifgate; the iftoss tests skip" >&2
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! (cd "$scratch" && timeout 120 apt-get download -q ifgate >/dev/null 2>&1); then
  echo "fetch-ifgate: apt-get download ifgate failed; the iftoss tests skip" >&2
  exit 0
fi
mkdir -p "$dir" && dpkg -x "$scratch"/ifgate_*.deb "$dir" && [ -x "$iftoss" ] ||
  echo "fetch-ifgate: unpacking ifgate gave no iftoss; the iftoss tests skip" >&2
exit 0
