#!/usr/bin/env bash
# Checks the Debian package in the folder given: the programs, the man pages,
# the configuration files, the units and the maintainer scripts it carries,
# what it leaves to its postinst, that its programs are hardened and run.
#
#   deb_test.sh FOLDER [BUILD-TYPE]   (a Debug build has no checked functions)
set -uo pipefail
. "$(dirname "$0")/checks.sh"
deb=$(ls "$1"/*.deb)
buildType=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
dpkg-deb -I "$deb" conffiles >"$scratch/conffiles"

for path in /usr/bin/tulix-srif /usr/bin/tulix-index /usr/bin/tulix-list \
  /usr/share/man/man1/tulix-srif.1.gz /usr/share/man/man1/tulix-index.1.gz \
  /usr/share/man/man1/tulix-list.1.gz /usr/share/man/man5/srif.cfg.5.gz \
  /usr/share/man/man5/index.cfg.5.gz /usr/share/man/man5/list.cfg.5.gz \
  /usr/share/doc/tulix/README.md /usr/share/doc/tulix/copyright /usr/share/doc/tulix/changelog.gz \
  /usr/share/doc/tulix/examples/srif.cfg /usr/share/doc/tulix/examples/index.cfg \
  /usr/share/doc/tulix/examples/list.cfg; do
  check "package holds $path" grep -qx "$path" "$scratch/contents"
done
for unit in tulix-list.service tulix-list.timer tulix-index.service tulix-index.timer; do
  check "package holds the unit $unit" grep -qx "/usr/lib/systemd/system/$unit" "$scratch/contents"
done
for path in /etc/fido/tulix/srif.cfg /etc/fido/tulix/index.cfg /etc/fido/tulix/list.cfg \
  /etc/logrotate.d/tulix; do
  check "package holds $path" grep -qx "$path" "$scratch/contents"
  check "$path is a configuration file" grep -qx "$path" "$scratch/conffiles"
done
# The directories belong to ftn: the postinst makes them, dpkg does not.
check "package leaves /var to its postinst" sh -c "! grep -q '^/var' '$scratch/contents'"
depends=$(dpkg-deb -f "$deb" Depends)
check "package depends on adduser" grep -qE '(^|, )adduser(,|$)' <<<"$depends"
check "package depends on the C library, as dpkg-shlibdeps found it" grep -qE '(^|, )libc6 \(>= ' <<<"$depends"

dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -e "$deb" "$scratch/control"
check "postinst and postrm are there" test -x "$scratch/control/postinst" -a -x "$scratch/control/postrm"
for name in srif index list; do
  check "installed tulix-$name -h" sh -c "'$scratch/root/usr/bin/tulix-$name' -h | grep -q '^tulix-$name v3.05$'"
done
# lintian fails a package on missing PIE or RELRO, but only notes missing
# BIND_NOW and checked functions: those are looked at here.
for name in srif index list; do
  program=$scratch/root/usr/bin/tulix-$name
  check "tulix-$name binds at start-up (full RELRO)" sh -c "readelf -d '$program' | grep -q 'FLAGS.*BIND_NOW'"
  if [ "$buildType" != Debug ]; then  # checked functions need the optimiser
    check "tulix-$name has checked string functions" sh -c "nm -D '$program' | grep -qE '__[a-z]+_chk'"
  fi
  check "tulix-$name has the stack protector" sh -c "nm -D '$program' | grep -q __stack_chk_fail"
done
check "installed srif.cfg reads" grep -q '^Address ' "$scratch/root/etc/fido/tulix/srif.cfg"
check "the units run the installed programs" \
  grep -q '^ExecStart=/usr/bin/tulix-index$' "$scratch/root/usr/lib/systemd/system/tulix-index.service"

summary
