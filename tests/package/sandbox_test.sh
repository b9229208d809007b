#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed package on a node with Debian's binkd: the package's files in
# a scratch root, its postinst run as dpkg runs it on a machine without the
# user ftn (and again, as on an upgrade), then, as ftn in bubblewrap
# sandboxes built like the systemd units (everything read-only but the
# unit's writable directories, a private /tmp and /var/tmp, /home and /root
# empty):
#   - each program's -t, in the sandbox it runs in;
#   - tulix-index before tulix-list has run (a fresh install), then
#     tulix-list, then tulix-index, as tulix-list.service and
#     tulix-index.service run them, with the installed sample configurations;
#   - tulix-srif answering a request as binkd's unit starts it, then again
#     with the samples' History lines on, counted by tulix-list;
#   - binkd itself in binkd's sandbox, wired with the README's one exec line,
#     answering a poll from a second binkd outside;
#   - the postrm's purge.
# The sample configurations are edited only in the node's address; the areas
# they name, /srv/fido/files/nodelist and /srv/fido/files/pub, are filled in
# the sandbox.
#
#   sandbox_test.sh FOLDER-WITH-THE-PACKAGE [BUILD-FOLDER]
# With the build folder it also tries make install (cmake --install) into a
# DESTDIR and, in a sandbox, into the system.
# Exit status 77 (skipped) without bwrap, setpriv or root, or where the
# kernel does not let bwrap build such a sandbox.
set -uo pipefail
. "$(dirname "$0")/checks.sh"
deb=$(realpath "$(ls "$1"/tulix_*.deb)")
build=${2:+$(realpath "$2")}
source=$(realpath "$(dirname "$0")/../..")
binkd=/usr/sbin/binkd

skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v bwrap >/dev/null || skip "bwrap is missing (Debian package bubblewrap)"
command -v setpriv >/dev/null || skip "setpriv is missing (Debian package util-linux)"
[ "$(id -u)" -eq 0 ] || skip "running the programs as the user ftn needs root"

scratch=$(mktemp -d)
binkdPid=
cleanup() {
  if [ -n "$binkdPid" ]; then
    kill "$binkdPid" 2>/dev/null
    wait "$binkdPid" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
cd "$scratch" || exit 1

finish() {
  summary
  exit
}

probe=(bwrap --ro-bind / / --overlay-src /usr --tmp-overlay /usr true)
"${probe[@]}" 2>/dev/null || skip "bwrap cannot mount an overlay here: $("${probe[@]}" 2>&1)"
# As a user other than root, bwrap needs user namespaces.
probe=(setpriv --reuid=64000 --regid=64000 --clear-groups "${probe[@]}")
"${probe[@]}" 2>/dev/null || skip "bwrap cannot build a sandbox for a user here: $("${probe[@]}" 2>&1)"

# The package's files, and its maintainer scripts.
dpkg-deb -x "$deb" root && dpkg-deb -e "$deb" control || exit 1
# The units of /lib, where a merged /usr has them.
if [ -d root/lib ]; then
  cp -a root/lib/. root/usr/lib/ && rm -rf root/lib
fi
sed -i 's|^Address .*|Address 2:5020/1@fidonet|' root/etc/fido/tulix/srif.cfg

# Empty directories under which the sandboxes mount what the host may lack:
# binkd's log and spool directories, /var/lib/tulix. Then binkd's own
# directories as its package makes them, and the areas of the samples.
mkdir -p skel/var/lib/tulix skel/var/log/binkd skel/var/spool/ftn log spool/inb spool/outb \
  spool/tmp varlib srv/fido/files/nodelist srv/fido/files/pub
printf 'The nodelist of day 352\n' >srv/fido/files/nodelist/NODELIST.352
printf 'What this node offers\n' >srv/fido/files/pub/readme.txt
printf 'readme.txt   [ 0] The first file to read\n' >srv/fido/files/pub/files.bbs
printf 'NODELIST.352 [ 0] The nodelist\n' >srv/fido/files/nodelist/files.bbs
printf 'Nodelists\n' >srv/fido/files/nodelist/dir.bbs
printf 'Files\n' >srv/fido/files/pub/dir.bbs

# Read-only views that every sandbox shares: the host with the package's
# /usr and /etc laid over it, the areas in /srv, the mount points in /var;
# nothing of the host's /tmp, /var/tmp, /home and /root.
common=(--ro-bind / / --dev /dev --proc /proc
  --overlay-src /usr --overlay-src "$scratch/root/usr" --ro-overlay /usr
  --overlay-src /srv --overlay-src "$scratch/srv" --ro-overlay /srv
  --overlay-src /var --overlay-src "$scratch/skel/var" --ro-overlay /var
  --tmpfs /tmp --tmpfs /var/tmp --tmpfs /home --tmpfs /root)
[ -d /run/user ] && common+=(--tmpfs /run/user)
etc=(--overlay-src /etc --overlay-src "$scratch/root/etc" --ro-overlay /etc)

# The postinst as dpkg runs it, as root, on a machine without binkd: a scratch
# /etc without the user and group ftn, binkd's directories and /var/lib as
# empty scratch directories, so that nothing the host holds hides what it
# makes. A second run, as on an upgrade, finds ftn and must change nothing.
bwrap "${common[@]}" --cap-add ALL --tmpfs /run \
  --overlay-src /etc --overlay-src "$scratch/root/etc" --tmp-overlay /etc \
  --bind "$scratch/varlib" /var/lib \
  --bind "$scratch/log" /var/log/binkd --bind "$scratch/spool" /var/spool/ftn \
  --ro-bind "$scratch/control" /tmp/control \
  sh -c 'for file in /etc/passwd /etc/shadow /etc/group /etc/gshadow; do
           if [ -f "$file" ]; then sed -i "/^ftn:/d" "$file"; fi
         done
         sh -e /tmp/control/postinst configure "" && sh -e /tmp/control/postinst configure 3.05 &&
         getent passwd ftn | cut -d: -f3,4,6 && getent group ftn | cut -d: -f3 &&
         getent group adm | cut -d: -f3' >postinst.out 2>&1
status=$?
check "postinst runs twice" test "$status" -eq 0
if [ "$status" -ne 0 ]; then
  cat postinst.out
  finish
fi
read -r user gid adm < <(tail -n 3 postinst.out | tr '\n' ' ')
uid=${user%%:*}
# The ids 64000 where they are free: the host may give them to another user.
holder=$(getent passwd 64000 | cut -d: -f1)
if [ -z "$holder" ] || [ "$holder" = ftn ]; then
  check "postinst made ftn as binkd's package does" test "$user $gid" = "64000:64000:/var/spool/ftn 64000"
else
  check "postinst made ftn as binkd's package does" test "${user#*:*:}" = /var/spool/ftn
fi
owned() {  # owned PATH USER GROUP MODE
  test "$(stat -c %u:%g:%a "$1")" = "$2:$3:$4"
}
check "postinst made /var/log/binkd/tulix" owned log/tulix "$uid" "$adm" 2750
check "postinst made /var/lib/tulix" owned varlib/tulix "$uid" "$gid" 755
check "postinst made /var/spool/ftn/tulix" owned spool/tulix "$uid" "$gid" 755
check "postinst made only its own directories" test "$(ls log spool varlib | tr '\n' ' ')" = \
  "log: tulix  spool: inb outb tmp tulix  varlib: tulix "
# binkd's package gives its directories to ftn.
chown "$uid:$gid" spool spool/inb spool/outb spool/tmp
chown "$uid:$adm" log
chmod 750 log
chown -R "$uid:$gid" srv

# systemd reads the units as they are installed, without a complaint.
if command -v systemd-analyze >/dev/null; then
  bwrap "${common[@]}" "${etc[@]}" sh -c 'cd /usr/lib/systemd/system &&
    SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$PWD"/tulix-*' >verify.out 2>&1
  check "systemd accepts the units" test $? -eq 0 -a ! -s verify.out
  [ -s verify.out ] && cat verify.out
fi

as_ftn=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)

# The nightly units: the lists, then the index that serves them as FILES
# (zipped), ALLFILES and NEWFILES.
indexUnit=("${common[@]}" "${etc[@]}" --ro-bind "$scratch/log" /var/log/binkd
  --ro-bind "$scratch/spool" /var/spool/ftn --bind "$scratch/log/tulix" /var/log/binkd/tulix
  --bind "$scratch/varlib/tulix" /var/lib/tulix)
listUnit=("${indexUnit[@]}" --bind "$scratch/spool/tulix" /var/spool/ftn/tulix)
# The check mode (-t) of each program, in the sandbox it will run in, finds
# nothing that fails.
checks() {  # checks PROGRAM SANDBOX-ARGUMENTS...
  local program=$1
  shift
  "${as_ftn[@]}" bwrap "$@" "/usr/bin/$program" -t >>check.out 2>&1
  check "$program -t finds no fault in its sandbox" test $? -eq 0
}
# On a fresh install tulix-index may run before tulix-list has written the
# list that the sample's Magic FILES serves: that name alone is left out.
"${as_ftn[@]}" bwrap "${indexUnit[@]}" /usr/bin/tulix-index >index-first.out 2>&1
check "tulix-index before tulix-list ends with error" test $? -eq 1
check "it names the Magic line and the list that tulix-list writes" grep -q \
  'Magic name FILES left out: its file is not there (cfg file /etc/fido/tulix/index.cfg line [0-9]*, Magic); tulix-list writes it (/etc/fido/tulix/list.cfg line [0-9]*, Zip): run tulix-list before tulix-index.$' \
  log/tulix/tulix-index.log
check "it indexes the areas all the same" grep -q '^NODELIST.352' varlib/tulix/files.data
checks tulix-list "${listUnit[@]}"
"${as_ftn[@]}" bwrap "${listUnit[@]}" /usr/bin/tulix-list >list.out 2>&1
check "tulix-list runs in its unit's sandbox" test $? -eq 0
checks tulix-index "${indexUnit[@]}"
"${as_ftn[@]}" bwrap "${indexUnit[@]}" /usr/bin/tulix-index >index.out 2>&1
check "tulix-index runs in its unit's sandbox" test $? -eq 0
check "tulix-list wrote the list" grep -q '^readme.txt .*The first file to read' varlib/tulix/allfiles.txt
check "tulix-list zipped the list beside it" test -s varlib/tulix/allfiles.zip
check "tulix-list wrote the list of new files" test -f varlib/tulix/newfiles.txt
check "tulix-index wrote the index" test -s varlib/tulix/files.data
check "tulix-list logged its run" grep -q 'tulix-list v3.05 ended.$' log/tulix/tulix-list.log
check "tulix-index logged its run" grep -q 'tulix-index v3.05 ended.$' log/tulix/tulix-index.log
check "a unit writes nowhere else" \
  "${as_ftn[@]}" bwrap "${listUnit[@]}" sh -c '! touch /var/spool/ftn/x && ! touch /var/lib/x'

# tulix-srif as binkd starts it: binkd's directories writable, the indexes
# read-only, and an SRIF as binkd writes one.
binkdUnit=("${common[@]}" --bind "$scratch/log" /var/log/binkd --bind "$scratch/spool" /var/spool/ftn
  --ro-bind "$scratch/varlib/tulix" /var/lib/tulix)
printf 'readme.txt\r\nFILES\r\nsecret.txt\r\n' >spool/inb/node.req
printf '%s\n' 'Sysop Jane Point' 'AKA 2:5020/2@fidonet' 'Baud 115200' 'Time -1' \
  'RequestList /var/spool/ftn/inb/node.req' 'ResponseList /var/spool/ftn/inb/node.rsp' \
  'RemoteStatus PROTECTED' 'SystemStatus LISTED' 'CallerID 127.0.0.1' 'SessionType OTHER' \
  >spool/inb/node.srf
chown "$uid:$gid" spool/inb/node.req spool/inb/node.srf
checks tulix-srif "${binkdUnit[@]}" "${etc[@]}"
"${as_ftn[@]}" bwrap "${binkdUnit[@]}" "${etc[@]}" \
  /usr/bin/tulix-srif -s /var/spool/ftn/inb/node.srf >srif.out 2>&1
check "tulix-srif answers in binkd's sandbox" test $? -eq 0
check "the response list sends the requested file" grep -qx '+/srv/fido/files/pub/readme.txt' spool/inb/node.rsp
check "the response list sends the zipped file list as FILES" grep -qx '+/var/lib/tulix/allfiles.zip' spool/inb/node.rsp
check "the response list sends two reports from MailDir" \
  test "$(grep -c '^=/var/spool/ftn/tulix/' spool/inb/node.rsp)" -eq 2
check "the reports wait in MailDir, owned by ftn" \
  test "$(find spool/tulix -type f ! -name '.*' -user "$uid" | wc -l)" -eq 2
check "the response list sends nothing else" test "$(wc -l <spool/inb/node.rsp)" -eq 4
check "tulix-srif logged the request" grep -q 'Request from Jane Point 2:5020/2' log/tulix/tulix-srif.log
check "tulix-srif ended well" grep -q 'tulix-srif v3.05 ended.$' log/tulix/tulix-srif.log

# The installed example node, as its installed configurations name it:
# indexed and listed in the units' sandboxes, its sample request answered in
# binkd's.
examples=/usr/share/doc/tulix/examples
"${as_ftn[@]}" bwrap "${listUnit[@]}" /usr/bin/tulix-list -c $examples/list.cfg >example.out 2>&1
check "the installed example list.cfg runs" grep -q '^readme.txt' varlib/tulix/example-allfiles.txt
"${as_ftn[@]}" bwrap "${indexUnit[@]}" /usr/bin/tulix-index -c $examples/index.cfg >>example.out 2>&1
check "the installed example index.cfg runs" test $? -eq 0 -a -s varlib/tulix/example.data
"${as_ftn[@]}" bwrap "${binkdUnit[@]}" "${etc[@]}" /usr/bin/tulix-srif -c $examples/srif.cfg \
  -s $examples/node/inbound/example.srif >>example.out 2>&1
check "the installed example srif.cfg answers the example request" \
  grep -q "^+$examples/node/areas/" spool/tulix/example.rsp

# The samples' History lines on: the responder records its answer in binkd's
# sandbox, and tulix-list counts it in its unit's.
sed -i 's|^#History |History |' root/etc/fido/tulix/srif.cfg root/etc/fido/tulix/list.cfg
"${as_ftn[@]}" bwrap "${binkdUnit[@]}" "${etc[@]}" \
  /usr/bin/tulix-srif -s /var/spool/ftn/inb/node.srf >history.out 2>&1
check "tulix-srif keeps its history in binkd's sandbox" test $? -eq 0 -a -s spool/tulix/history.db
"${as_ftn[@]}" bwrap "${listUnit[@]}" /usr/bin/tulix-list >>history.out 2>&1
check "tulix-list reads the history in its unit's sandbox" test $? -eq 0
check "tulix-list counts the answered request" \
  grep -q '^readme.txt .*\[ 1\] The first file to read' varlib/tulix/allfiles.txt

# binkd in binkd's sandbox with the README's exec line, polled by a second
# binkd outside; /etc/binkd/binkd.cfg of node 2:5020/1 from a layer of its own.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# The binkd.cfg of node B (2:5020/1, in the sandbox) and of node A outside,
# for B listening on port $port.
nodeConfigs() {
    cat >etcb/binkd/binkd.cfg <<EOF
domain fidonet /var/spool/ftn/outb 2
address 2:5020/1@fidonet
sysname B
sysop "Sysop B"
location here
nodeinfo TCP,BINKP
iport $port
bindaddr 127.0.0.1
log /var/log/binkd/binkd.log
loglevel 4
conlog 0
inbound /var/spool/ftn/inb
inbound-nonsecure /var/spool/ftn/inb
temp-inbound /var/spool/ftn/tmp
pid-file /var/spool/ftn/binkd.pid
node 2:5020/2@fidonet - pw
exec "/usr/bin/tulix-srif -s *S" *.req
EOF
    cat >a/binkd.cfg <<EOF
domain fidonet $scratch/a/out 2
address 2:5020/2@fidonet
sysname A
sysop "Jane Point"
location there
nodeinfo TCP,BINKP
log $scratch/a/binkd.log
loglevel 4
conlog 0
inbound $scratch/a/in
inbound-nonsecure $scratch/a/in
temp-inbound $scratch/a/tmp
pid-file $scratch/a/binkd.pid
node 2:5020/1@fidonet 127.0.0.1:$port pw
EOF
}
# Starts node B on a port that was free; when another program takes the
# port first, B never listens, and is started again on another one.
startNodeB() {
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    listening "$port" && continue
    nodeConfigs
    "${as_ftn[@]}" bwrap "${binkdUnit[@]}" --overlay-src /etc --overlay-src "$scratch/root/etc" \
      --overlay-src "$scratch/etcb" --ro-overlay /etc --die-with-parent \
      "$binkd" -s /etc/binkd/binkd.cfg >binkd-b.out 2>&1 &
    binkdPid=$!
    for _ in $(seq 200); do
      listening "$port" && return 0
      kill -0 "$binkdPid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$binkdPid" 2>/dev/null
    wait "$binkdPid" 2>/dev/null
    binkdPid=
  done
  return 1
}
if [ -x "$binkd" ]; then
  mkdir -p etcb/binkd a/out a/in a/tmp
  printf 'NODELIST\r\nreadme.txt\r\n' >a/out/139c0001.req
  startNodeB
  check "binkd listens in binkd's sandbox" test -n "$binkdPid"
  timeout 60 "$binkd" -p -P 2:5020/1@fidonet a/binkd.cfg >binkd-a.out 2>&1
  check "binkd's poll of the sandboxed node ends well" test $? -eq 0
  check "binkd sent the requested file" cmp a/in/readme.txt srv/fido/files/pub/readme.txt
  check "binkd sent the newest nodelist for NODELIST" cmp a/in/NODELIST.352 srv/fido/files/nodelist/NODELIST.352
  check "binkd sent the netmail report" compgen -G 'a/in/*.pkt'
  check "binkd sent the textmail report" compgen -G 'a/in/resp*.txt'
  check "binkd deleted the reports it sent" \
    test -z "$(find spool/tulix -type f ! -name 'history.db*' ! -name '.*' -newer a/binkd.cfg)"
  kill "$binkdPid" 2>/dev/null
  wait "$binkdPid" 2>/dev/null
  binkdPid=
  if [ "$failed" -ne 0 ]; then
    cat binkd-b.out log/binkd.log a/binkd.log 2>/dev/null | tail -n 40
  fi
else
  echo "binkd is missing: the sandboxed binkd node is not tried (Debian package binkd)"
fi

# Purging removes what the programs wrote, and nothing of binkd's.
bwrap "${common[@]}" --cap-add ALL --tmpfs /run --bind "$scratch/varlib" /var/lib \
  --bind "$scratch/log" /var/log/binkd --bind "$scratch/spool" /var/spool/ftn \
  --ro-bind "$scratch/control" /tmp/control sh -e /tmp/control/postrm purge >postrm.out 2>&1
check "postrm purge runs" test $? -eq 0
check "postrm purge removes the package's directories" \
  test ! -e log/tulix -a ! -e varlib/tulix -a ! -e spool/tulix
check "postrm purge leaves binkd's" test -d log -a -d spool/inb -a -d spool/outb

# make install: into a DESTDIR the directories as they come; as root into the
# system itself (here a sandbox whose /usr, /etc and /var are scratch layers)
# given to ftn when ftn is there, and an edited configuration kept.
if [ -n "$build" ]; then
  DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >stage.out 2>&1
  check "make install into a DESTDIR creates the directories" \
    test -d stage/var/log/binkd/tulix -a -d stage/var/lib/tulix -a -d stage/var/spool/ftn/tulix
  check "make install into a DESTDIR leaves them to the installing user" \
    test "$(stat -c %u stage/var/lib/tulix stage/var/log/binkd/tulix)" = "$(printf '0\n0')"
  bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp --cap-add ALL \
    --overlay-src /usr --tmp-overlay /usr --overlay-src /etc --tmp-overlay /etc \
    --overlay-src /var --tmp-overlay /var --tmpfs /var/lib --tmpfs /var/log --tmpfs /var/spool \
    --ro-bind "$source" "$source" --bind "$build" "$build" \
    sh -c 'cmake --install "$1" && echo "# edited" >>/etc/fido/tulix/srif.cfg &&
           cmake --install "$1" && stat -c "%n %U:%G %a" /var/log/binkd/tulix /var/lib/tulix \
             /var/spool/ftn/tulix && tail -n 1 /etc/fido/tulix/srif.cfg' sh "$build" >install.out 2>&1
  check "make install as root runs twice" test $? -eq 0
  if getent passwd ftn >/dev/null; then
    logs="ftn:adm 2750" others="ftn:ftn 755"
  else
    logs="root:root 755" others="root:root 755"
  fi
  check "make install as root gives the directories to ftn when ftn is there" \
    test "$(tail -n 4 install.out | head -n 3 | tr '\n' ,)" = \
    "/var/log/binkd/tulix $logs,/var/lib/tulix $others,/var/spool/ftn/tulix $others,"
  check "make install keeps an edited configuration" test "$(tail -n 1 install.out)" = "# edited"
fi

if [ "$failed" -ne 0 ]; then
  for out in check.out list.out index.out srif.out example.out history.out postrm.out install.out; do
    [ -s "$out" ] && sed "s/^/$out: /" "$out"
  done
  tail -n 20 log/tulix/*.log 2>/dev/null
fi
finish
