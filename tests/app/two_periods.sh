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
python3 - "$tmp/r.csv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert len(rows) == 2, f"expected two reports, receiver stored {len(rows)}: {rows}"
first, second = rows
assert (first["AFS1"], first["AFS4"]) == ("3", "1"), first
assert (second["AFS1"], second["AFS4"]) == ("0", "1"), second
assert first["Ucode"] == second["Ucode"] and len(first["Ucode"]) == 7 and first["Ucode"].endswith("AA"), rows
assert first["reportId"] != second["reportId"], rows
print("receiver stored the two reports of the two periods")
PY
