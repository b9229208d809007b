#!/usr/bin/env bash
# Installs what a fresh machine may lack: with apt-get when run as root,
# otherwise a one-line hint.
#
#   scripts/install-deps.sh demo    what building the three programs needs
#   scripts/install-deps.sh [check] that, and what the tests and the package need
set -euo pipefail

mode=${1:-check}
case $mode in
  demo | check) ;;
  *)
    echo "usage: $0 [demo|check]" >&2
    exit 1
    ;;
esac

missing=()
need() {  # need PACKAGE TEST...: the package is missing when the test fails
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
need cmake command -v cmake
need g++ command -v g++
need make command -v make
need libsqlite3-dev test -f /usr/include/sqlite3.h
need libarchive-dev test -f /usr/include/archive.h
if [ "$mode" = check ]; then
  need libgtest-dev test -f /usr/include/gtest/gtest.h
  need libgmock-dev test -f /usr/include/gmock/gmock.h
  need binkd command -v binkd
  need crashmail command -v crashmail
  need mandoc command -v mandoc
  need bsdextrautils command -v look
  need dpkg-dev command -v dpkg-shlibdeps
  need strace command -v strace
  need lintian command -v lintian
  need bubblewrap command -v bwrap
  need adduser test -x /usr/sbin/adduser
  need tidy command -v tidy
  need libxml2-utils command -v xmllint
  need zip command -v zip
  need unzip command -v unzip
fi

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}; install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
