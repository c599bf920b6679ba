#!/usr/bin/env bash
# Starts a receiver on loopback with a throw-away certificate, runs the
# scenario against it, then checks what the receiver stored.
set -euo pipefail
app=$1 receiver=$2 scenario=$3
tmp=$(mktemp -d)
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
  -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>/dev/null
secret=$(openssl rand -hex 12)
cat > "$tmp/receiver.ini" <<INI
[tls]
certificate=cert.pem
key=key.pem
[listen]
address=127.0.0.1
port=0
[account]
username=ardevo-test
password=$secret
[database]
driver=QSQLITE
path=reports.sqlite
INI

"$receiver" --config "$tmp/receiver.ini" > "$tmp/receiver.log" 2>&1 &
pid=$!
port=
for _ in $(seq 1 200); do
  port=$(sed -n 's/.*listening on https:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/receiver.log")
  [[ -n $port ]] && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/receiver.log"; exit 1; }
  # Waiting for the receiver process to come up, not for app time.
  read -r -t 0.05 <> <(:) || true
done
[[ -n $port ]] || { echo "receiver did not start"; cat "$tmp/receiver.log"; exit 1; }

cat > "$tmp/app.ini" <<INI
[receiver]
host=localhost
port=$port
username=ardevo-test
password=$secret
db=usage
extraCaFile=cert.pem
INI

XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  "$app" --offscreen --config "$tmp/app.ini" --replay "$scenario"

"$receiver" --config "$tmp/receiver.ini" --export-csv "$tmp/reports.csv" >/dev/null
tr -d '\r' < "$tmp/reports.csv" > "$tmp/r.csv"
# Columns by name, so the check does not depend on their order.
awk -F, '
  NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  { n++; afs1[n] = $col["AFS1"]; afs4[n] = $col["AFS4"]; code[n] = $col["Ucode"]; id[n] = $col["reportId"] }
  END {
    if (n != 2) { print "expected two reports, the receiver stored " n; exit 1 }
    if (afs1[1] != 3 || afs4[1] != 1) { print "first report: AFS1 " afs1[1] ", AFS4 " afs4[1]; exit 1 }
    if (afs1[2] != 0 || afs4[2] != 1) { print "second report: AFS1 " afs1[2] ", AFS4 " afs4[2]; exit 1 }
    if (code[1] != code[2] || length(code[1]) != 7 || code[1] !~ /^[A-Za-z0-9]+AA$/) { print "user codes: " code[1] " " code[2]; exit 1 }
    if (id[1] == id[2]) { print "both reports carry the id " id[1]; exit 1 }
    print "receiver stored the two reports of the two periods"
  }' "$tmp/r.csv"

# The scripted clock never counts into the installation's own records ...
if [[ -e "$tmp/data/Ardevo/usage.sqlite" || -n $(find "$tmp/data" -name 'usage.sqlite*' 2>/dev/null) ]]; then
  echo "--replay wrote into the app-data folder"; exit 1
fi
# ... unless a folder is named, which is made for the owner only.
printf 'open AFS1_one\nexpect page AFS1_one\n' > "$tmp/one.replay"
XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  "$app" --offscreen --data "$tmp/kept/usage" --replay "$tmp/one.replay" >/dev/null
[[ -f "$tmp/kept/usage/usage.sqlite" ]] || { echo "--data DIR: no usage.sqlite in DIR"; exit 1; }
for f in "$tmp/kept/usage"/usage.sqlite*; do
  [[ $(stat -c %a "$f") == 600 ]] || { echo "$(basename "$f") is mode $(stat -c %a "$f"), not 600"; exit 1; }
done
[[ $(stat -c %a "$tmp/kept/usage") == 700 ]] || { echo "the data folder is mode $(stat -c %a "$tmp/kept/usage"), not 700"; exit 1; }
echo "scripted runs keep to a throw-away or the named data folder, owner only"
