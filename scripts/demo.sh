#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo: indexes the bundled example node, answers its sample file request
# and writes its file list, all in a scratch copy inside the build folder,
# then shows what a sysop would look at.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
demo=$build/demo

rm -rf "$demo"
cp -R "$top/example" "$demo"
cd "$demo"
mkdir -p index log

# The responder resolves the lines of a magic file from its own working
# directory: on a node they are absolute paths, so make them so here.
for magic in node/magic/*; do
  while IFS= read -r line; do
    case $line in
      /*) echo "$line" ;;
      *) realpath -m "node/magic/$line" ;;
    esac
  done <"$magic" >"$magic.new"
  mv "$magic.new" "$magic"
done

show() { printf '\n==> %s\n' "$*"; }

# A file of the last days and an old one, for the list of new files.
touch -d '3 days ago' node/areas/docs/tools.zip
touch -d '2013-05-01 12:00' node/areas/nodelist/NODELIST.352 node/areas/private/members.txt

# The lists first, as tulix-list.timer runs before tulix-index.timer: the
# index serves them as FILES (zipped), ALLFILES and NEWFILES.
show "tulix-list -c etc/list.cfg -l log/tulix-list.log"
"$build/list/tulix-list" -c etc/list.cfg -l log/tulix-list.log
cat log/tulix-list.log

show "The head of the file list allfiles.txt"
head -n 24 allfiles.txt

show "The list of new files newfiles.txt (the last 14 days)"
cat newfiles.txt

show "The zipped list allfiles.zip"
if command -v unzip >/dev/null; then unzip -l allfiles.zip; else ls -l allfiles.zip; fi

show "tulix-index -c etc/index.cfg -l log/tulix-index.log"
"$build/index/tulix-index" -c etc/index.cfg -l log/tulix-index.log
cat log/tulix-index.log

show "The request list node/inbound/example.req of Jane Point, 2:5020/1234.5"
cat node/inbound/example.req

show "tulix-srif -c etc/srif.cfg -l log/tulix-srif.log -s node/inbound/example.srif"
status=0
"$build/srif/tulix-srif" -c etc/srif.cfg -l log/tulix-srif.log -s node/inbound/example.srif || status=$?
cat log/tulix-srif.log
echo "exit status: $status"

show "The response list node/inbound/example.rsp: + files to send, = reports made for the request"
sed "s|$demo/||" node/inbound/example.rsp

for textmail in node/inbound/resp*.txt; do
  [ -e "$textmail" ] || continue
  show "The textmail $textmail"
  cat "$textmail"
done
for packet in node/inbound/*.pkt; do
  [ -e "$packet" ] || continue
  show "The netmail packet $packet ($(wc -c <"$packet") bytes): its header fields, kludges and text"
  LC_ALL=C tr -c '[:print:]' '\n' <"$packet" | grep -E '.{3}' | head -n 16
done

show "tulix-srif -c etc/srif.cfg --stats-svg requests.svg 30 (a chart of the request history)"
"$build/srif/tulix-srif" -c etc/srif.cfg --stats-svg requests.svg 30
"$build/srif/tulix-srif" -c etc/srif.cfg --stats 30

show "tulix-srif -c etc/srif.cfg --try 2:5020/1234.5 'readme.txt' (no mailer; writes nothing)"
"$build/srif/tulix-srif" -c etc/srif.cfg --try 2:5020/1234.5 readme.txt | tr -d '\r' | sed "s|$demo/||" || true


show "Where the results are"
where() { printf '  %-16s %s\n' "$1" "$2"; }
where "index" "$demo/index/example.data .lookup .alias .offset .gen"
for name in index srif list; do
  where "tulix-$name log" "$demo/log/tulix-$name.log"
done
where "response list" "$demo/node/inbound/example.rsp"
for report in node/inbound/resp*.txt node/inbound/*.pkt; do
  if [ -e "$report" ]; then where "report" "$demo/$report"; fi
done
where "file list" "$demo/allfiles.txt"
where "zipped list" "$demo/allfiles.zip"
where "new files" "$demo/newfiles.txt"
where "web page" "$demo/allfiles.html"
where "chart" "$demo/requests.svg"
printf '\nEverything the demo wrote is in %s.\n' "$demo"
