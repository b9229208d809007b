#!/usr/bin/env bash
# Builds the Debian package from the build folder given and checks it: the
# programs, the man pages, the configurations marked as configuration files,
# and that the programs it installs run.
set -uo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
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

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"
  echo "0 passed, 1 failed"
  exit 1
}
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
dpkg-deb -I "$deb" conffiles >"$scratch/conffiles"

for path in /usr/bin/tulix-srif /usr/bin/tulix-index /usr/bin/tulix-list \
  /usr/share/man/man1/tulix-srif.1 /usr/share/man/man1/tulix-index.1 /usr/share/man/man1/tulix-list.1 \
  /usr/share/man/man5/srif.cfg.5 /usr/share/man/man5/index.cfg.5 /usr/share/man/man5/list.cfg.5; do
  check "package holds $path" grep -qx "$path" "$scratch/contents"
done
for name in srif index list; do
  check "package holds /etc/fido/tulix/$name.cfg" grep -qx "/etc/fido/tulix/$name.cfg" "$scratch/contents"
  check "/etc/fido/tulix/$name.cfg is a configuration file" grep -qx "/etc/fido/tulix/$name.cfg" "$scratch/conffiles"
done
check "package names its dependencies" sh -c "dpkg-deb -f '$deb' Depends | grep -q libc6"

dpkg-deb -x "$deb" "$scratch/root"
for name in srif index list; do
  check "installed tulix-$name -h" sh -c "'$scratch/root/usr/bin/tulix-$name' -h | grep -q '^tulix-$name v3.05$'"
done
check "installed srif.cfg reads" grep -q '^Address ' "$scratch/root/etc/fido/tulix/srif.cfg"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
