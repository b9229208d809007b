#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package installed, enabled and purged by dpkg itself, in a throw-away
# root: bubblewrap lays scratch layers over /usr, /etc and /var, so that
# nothing of the machine changes.
#   - tulix installed before binkd (binkd purged, the user ftn and binkd's
#     directories gone): /var/log/binkd is made as binkd's package makes it
#     (ftn:adm 0750), and binkd, installed after, can still write its log
#     there (binkd's .deb from apt's cache, when it is there; else the user
#     ftn writes a file where binkd's log would be);
#   - the timers enabled with systemctl, then the package purged: no
#     symlink of theirs is left, nor any directory of the package; binkd's
#     log directory stays.
#
#   dpkg_test.sh FOLDER-WITH-THE-PACKAGE
# Exit status 77 (skipped) without root or bwrap, or where the kernel does
# not let bwrap lay an overlay.
set -uo pipefail
. "$(dirname "$0")/checks.sh"
deb=$(realpath "$(ls "$1"/tulix_*.deb)")
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing a package with dpkg needs root"
command -v bwrap >/dev/null || skip "bwrap is missing (Debian package bubblewrap)"
probe=(bwrap --ro-bind / / --overlay-src /usr --tmp-overlay /usr true)
"${probe[@]}" 2>/dev/null || skip "bwrap cannot mount an overlay here: $("${probe[@]}" 2>&1)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
cp "$deb" "$scratch/tulix.deb"
binkdDeb=$(ls /var/cache/apt/archives/binkd_*.deb 2>/dev/null | tail -n 1)
[ -n "$binkdDeb" ] && cp "$binkdDeb" "$scratch/binkd.deb"

cat >"$scratch/inside.sh" <<'INSIDE'
set -u
cd "$1"
say() { printf '%s=%s\n' "$1" "$2" >>results; }
export DEBIAN_FRONTEND=noninteractive
# A machine without binkd: no package, no user ftn, none of its directories.
dpkg --purge binkd >/dev/null 2>&1
for file in /etc/passwd /etc/shadow /etc/group /etc/gshadow; do
  [ -f "$file" ] && sed -i '/^ftn:/d' "$file"
done
rm -rf /var/log/binkd /var/spool/ftn /var/lib/tulix /etc/fido
dpkg -i tulix.deb >dpkg.out 2>&1
say installed $?
say binkdLog "$(stat -c %U:%G:%a /var/log/binkd)"
say srifCfg "$(stat -c %U:%G:%a /etc/fido/tulix/srif.cfg)"
if [ -f binkd.deb ]; then
  dpkg -i binkd.deb >>dpkg.out 2>&1
  say binkdInstalled $?
  say binkdLogAfter "$(stat -c %U:%G:%a /var/log/binkd)"
  mkdir -p /var/spool/ftn/outb /var/spool/ftn/inb
  chown -R ftn:ftn /var/spool/ftn
  cat >binkd.cfg <<CFG
domain fidonet /var/spool/ftn/outb 2
address 2:5020/1@fidonet
log /var/log/binkd/binkd.log
loglevel 4
conlog 0
inbound /var/spool/ftn/inb
temp-inbound /var/spool/ftn/inb
pid-file /var/spool/ftn/binkd-test.pid
node 2:5020/2@fidonet 127.0.0.1:1 -
try 1
CFG
  chmod 644 binkd.cfg
  timeout 30 setpriv --reuid=ftn --regid=ftn --init-groups /usr/sbin/binkd -p -P 2:5020/2@fidonet "$PWD/binkd.cfg" >binkd.out 2>&1
  say binkdLogged "$(test -s /var/log/binkd/binkd.log && ! grep -q 'Permission denied' binkd.out && echo yes)"
else
  say binkdLogged "$(setpriv --reuid=ftn --regid=ftn --init-groups touch /var/log/binkd/binkd.log && echo yes)"
fi
systemctl enable tulix-list.timer tulix-index.timer >enable.out 2>&1
say enabled "$(find /etc/systemd/system -name 'tulix-*' | wc -l)"
dpkg --purge tulix >>dpkg.out 2>&1
say purged $?
say leftLinks "$(find /etc/systemd/system -name 'tulix-*' | wc -l)"
say leftDirs "$(ls -d /var/lib/tulix /var/spool/ftn/tulix /var/log/binkd/tulix 2>/dev/null | wc -l)"
say binkdLogStays "$(test -d /var/log/binkd && echo yes)"
INSIDE

bwrap --ro-bind / / --dev /dev --proc /proc --cap-add ALL --tmpfs /tmp --tmpfs /run \
  --overlay-src /usr --tmp-overlay /usr --overlay-src /etc --tmp-overlay /etc \
  --overlay-src /var --tmp-overlay /var --bind "$scratch" "$scratch" \
  bash "$scratch/inside.sh" "$scratch" >"$scratch/inside.out" 2>&1
touch "$scratch/results"
result() { sed -n "s/^$1=//p" "$scratch/results"; }

check "dpkg installs tulix on a machine without binkd" test "$(result installed)" = 0
check "tulix makes /var/log/binkd as binkd's package does" test "$(result binkdLog)" = ftn:adm:750
check "srif.cfg, which may hold packet passwords, is root:ftn 0640" test "$(result srifCfg)" = root:ftn:640
if [ -f "$scratch/binkd.deb" ]; then
  check "binkd installs after tulix" test "$(result binkdInstalled)" = 0
  check "binkd's log directory stays ftn:adm 0750" test "$(result binkdLogAfter)" = ftn:adm:750
  check "binkd, installed after tulix, writes its log" test "$(result binkdLogged)" = yes
else
  echo "binkd's .deb is not in apt's cache: binkd itself is not installed after tulix"
  check "the user ftn can write binkd's log" test "$(result binkdLogged)" = yes
fi
check "systemctl enable made the timers' symlinks" test "$(result enabled)" -ge 2
check "dpkg purges tulix" test "$(result purged)" = 0
check "the purge leaves none of the timers' symlinks" test "$(result leftLinks)" = 0
check "the purge removes the package's directories" test "$(result leftDirs)" = 0
check "the purge leaves binkd's log directory" test "$(result binkdLogStays)" = yes
if [ "$failed" -ne 0 ]; then
  for out in inside.out dpkg.out enable.out binkd.out results; do
    [ -s "$scratch/$out" ] && sed "s/^/$out: /" "$scratch/$out"
  done
fi
summary
