#!/usr/bin/env bash
# Runs PostgREST's own HTTP cases against a second vantiro-backend that serves schema "test" of the fixture's
# database. Exit 77 (skipped) when the cases or Node.js are not available.
#   run_postgrest_conformance.sh <fixture env file> <vantiro-backend binary> <conformance folder>
set -euo pipefail
env_file=$1 backend=$2 cases=$3

if [ ! -f "$cases/run.mjs" ] || [ ! -f "$cases/fixtures.sql" ]; then
    echo "SKIP: PostgREST conformance cases not found in $cases"
    exit 77
fi
if ! command -v node >/dev/null; then
    echo "SKIP: node is not installed"
    exit 77
fi

# The second server's port: held from here (see hold_port.py), so no other program takes it before serve.
[ -n "${VANTIRO_LISTEN_FD:-}" ] || exec python3 "$(dirname "$0")/../harness/hold_port.py" bash "$0" "$@"

# The env file holds KEY=value lines whose values may contain spaces.
declare -A fixture
while IFS='=' read -r key value; do
    [ -n "$key" ] && fixture[$key]=$value
done < "$env_file"

psql "${fixture[SUPERUSER_CONNINFO]}" -q -v ON_ERROR_STOP=1 -f "$cases/fixtures.sql" > /dev/null

port=$VANTIRO_PORT
log=$(mktemp /tmp/vantiro-conformance-XXXXXX.log)
VANTIRO_DATA_DIR=${fixture[DATA_DIR]} VANTIRO_SCHEMA=test VANTIRO_SEND_QUEUED_CALLS=0 "$backend" serve > "$log" 2>&1 &
exec {VANTIRO_LISTEN_FD}>&-
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -f "$log"' EXIT

ca=${fixture[SUPABASE_CA_FILE]}
for _ in $(seq 100); do
    curl -sf --cacert "$ca" "https://localhost:$port/health" > /dev/null 2>&1 && break
    kill -0 $server 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
done

NODE_EXTRA_CA_CERTS=$ca BASE_URL=https://localhost:$port/rest/v1 API_KEY=${fixture[SUPABASE_ANON_KEY]} \
    JWT_SECRET=${fixture[JWT_SECRET]} node "$cases/run.mjs"
