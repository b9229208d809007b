#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package in the folder given: the programs, the man pages,
# the configuration files, the units and the maintainer scripts it carries,
# what it leaves to its postinst, that its programs are hardened and run.
#
#   deb_test.sh FOLDER   (the folder where dpkg-buildpackage left the package)
set -uo pipefail
. "$(dirname "$0")/checks.sh"
deb=$(ls "$1"/tulix_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
dpkg-deb -I "$deb" conffiles >"$scratch/conffiles"

for path in /usr/bin/tulix-srif /usr/bin/tulix-index /usr/bin/tulix-list \
  /usr/share/man/man1/tulix-srif.1.gz /usr/share/man/man1/tulix-index.1.gz \
  /usr/share/man/man1/tulix-list.1.gz /usr/share/man/man5/srif.cfg.5.gz \
  /usr/share/man/man5/index.cfg.5.gz /usr/share/man/man5/list.cfg.5.gz \
  /usr/share/doc/tulix/README.md.gz /usr/share/doc/tulix/copyright /usr/share/doc/tulix/changelog.gz \
  /usr/share/doc/tulix/examples/srif.cfg /usr/share/doc/tulix/examples/index.cfg \
  /usr/share/doc/tulix/examples/list.cfg /usr/share/doc/tulix/examples/node/magic/NODELIST \
  /usr/share/doc/tulix/examples/node/areas/docs/files.bbs \
  /usr/share/doc/tulix/examples/node/inbound/example.srif; do
  check "package holds $path" grep -qx "$path" "$scratch/contents"
done
for unit in tulix-list.service tulix-list.timer tulix-index.service tulix-index.timer; do
  check "package holds the unit $unit" grep -qx "/lib/systemd/system/$unit" "$scratch/contents"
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
check "package depends on libsqlite3-0, which its programs load for a history" \
  grep -qE '(^|, )libsqlite3-0 \(>= 3\.24\.0\)(,|$)' <<<"$depends"

dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -e "$deb" "$scratch/control"
check "postinst and postrm are there" test -x "$scratch/control/postinst" -a -x "$scratch/control/postrm"
check "debhelper's copyright is machine-readable, MIT (Expat)" \
  grep -qx 'License: Expat' "$scratch/root/usr/share/doc/tulix/copyright"
# debhelper's maintainer script parts: the timers are not enabled, systemd
# reloads on upgrade, the purge forgets the symlinks a sysop's enable made.
check "postinst enables no timer" sh -c "! grep -q 'deb-systemd-helper enable' '$scratch/control/postinst' ||
  grep -q 'was-enabled' '$scratch/control/postinst'"
check "postinst reloads systemd" grep -q 'daemon-reload' "$scratch/control/postinst"
check "postrm purges the timers' symlinks" grep -q "deb-systemd-helper purge 'tulix-index.timer' 'tulix-list.timer'" \
  "$scratch/control/postrm"
check "postinst makes binkd's log directory as binkd's package does" \
  grep -q 'install -d -o ftn -g adm -m 0750 /var/log/binkd$' "$scratch/control/postinst"
# The installed examples name the installed node: absolute paths, each there.
examples=$scratch/root/usr/share/doc/tulix/examples
check "the installed examples have no relative path" sh -c "! grep -hE \
  '^(FileArea|MagicPath|Magic|Index|MailDir|FileList|HtmlList|History|RequestList|ResponseList) ' \
  '$examples'/*.cfg '$examples/node/inbound/example.srif' | grep -vE ' /| [A-Za-z]+ Path /| [A-Z]+ File /'"
for path in $(grep -hoE '/usr/share/doc/tulix/examples/node[^ ;,)"]*' "$examples"/*.cfg "$examples"/node/magic/* | sort -u); do
  check "the examples' $path is installed" test -e "$scratch/root$path"
done
check "the installed examples run as ftn" grep -qx 'RunAs ftn' "$examples/index.cfg"
for name in srif index list; do
  check "installed tulix-$name -h" sh -c "'$scratch/root/usr/bin/tulix-$name' -h | grep -q '^tulix-$name v3.05$'"
done
# lintian fails a package on missing PIE or RELRO, but only notes missing
# BIND_NOW and checked functions: those are looked at here.
for name in srif index list; do
  program=$scratch/root/usr/bin/tulix-$name
  check "tulix-$name binds at start-up (full RELRO)" sh -c "readelf -d '$program' | grep -q 'FLAGS.*BIND_NOW'"
  check "tulix-$name has checked string functions" sh -c "nm -D '$program' | grep -qE '__[a-z]+_chk'"
  check "tulix-$name is stripped of its .comment section" sh -c "! readelf -S '$program' | grep -q '\.comment'"
  check "tulix-$name has the stack protector" sh -c "nm -D '$program' | grep -q __stack_chk_fail"
  check "tulix-$name does not link libsqlite3 (it loads it for a history)" \
    sh -c "! readelf -d '$program' | grep -q 'NEEDED.*libsqlite3'"
done
check "installed srif.cfg reads" grep -q '^Address ' "$scratch/root/etc/fido/tulix/srif.cfg"
check "the units run the installed programs" \
  grep -q '^ExecStart=/usr/bin/tulix-index$' "$scratch/root/lib/systemd/system/tulix-index.service"
for name in srif index list; do
  check "the sample $name.cfg runs as ftn" grep -qx 'RunAs ftn' "$scratch/root/etc/fido/tulix/$name.cfg"
done

summary
