#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Finds the Debian packages a target needs that are not installed, looked up
# as dpkg sees them (dpkg-query), not on the PATH: a normal user's PATH has no
# /usr/sbin, where binkd lives. With --install, run as root, it installs them
# with apt-get (make check, make demo and make bench only); otherwise it names them and
# the command that installs them, and fails.
#
#   scripts/install-deps.sh [--install] demo    building the three programs
#   scripts/install-deps.sh [--install] build   that alone (make install)
#   scripts/install-deps.sh [--install] tests   that and GoogleTest (make)
#   scripts/install-deps.sh [--install] deb     that and debhelper (make deb)
#   scripts/install-deps.sh [--install] bench   that alone and the benchmarks' tools (make bench)
#   scripts/install-deps.sh [--install] check   that and what the tests and the package tests need
set -euo pipefail

install=no
if [ "${1:-}" = --install ]; then
  install=yes
  shift
fi
mode=${1:-check}
case $mode in
  demo | build | tests | deb | bench | check) ;;
  *)
    echo "usage: $0 [--install] [demo|build|tests|deb|bench|check]" >&2
    exit 1
    ;;
esac

packages=(cmake g++ make libsqlite3-dev libarchive-dev)
case $mode in
  tests) packages+=(libgtest-dev libgmock-dev) ;;
  deb) packages+=(debhelper dpkg-dev) ;;
  bench) packages+=(python3 bsdextrautils time strace valgrind) ;;
  check)
    packages+=(libgtest-dev libgmock-dev binkd crashmail mandoc bsdextrautils dpkg-dev debhelper
      strace lintian bubblewrap adduser tidy libxml2-utils zip unzip)
    ;;
esac

if ! command -v dpkg-query >/dev/null; then
  echo "No dpkg-query here: make sure these are installed: ${packages[*]}" >&2
  exit 0
fi
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$install" = yes ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}; install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
