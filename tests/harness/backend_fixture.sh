#!/usr/bin/env bash
# Starts (or stops) a throwaway PostgreSQL cluster and vantiro-backend for one ctest run.
#   backend_fixture.sh start <state dir> <vantiro-backend binary>
#   backend_fixture.sh stop <state dir> [<vantiro-backend binary>]
set -euo pipefail
action=${1:-} state=${2:-} backend=${3:-}
# stop finds the binary start used when it is not given.
[ -n "$backend" ] || backend=$(cat "$state/backend-bin" 2>/dev/null || true)

# A port free now, for PostgreSQL, which cannot be handed a socket: a start that finds it taken tries another.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

stop() {
    [ -f "$state/data-dir" ] || return 0
    local data; data=$(cat "$state/data-dir")
    if [ -f "$state/fake.pid" ]; then
        kill "$(cat "$state/fake.pid")" 2>/dev/null || true
        rm -f "$state/fake.pid" "$state/fake.port"
    fi
    if [ -f "$state/serve.pid" ]; then
        kill "$(cat "$state/serve.pid")" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$(cat "$state/serve.pid")" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$(cat "$state/serve.pid")" 2>/dev/null || true
    fi
    [ -z "$backend" ] || VANTIRO_DATA_DIR=$data "$backend" db stop >/dev/null 2>&1 || true
    rm -rf "$data" "$state/data-dir" "$state/serve.pid" "$state/backend.env" "$state/backend-bin"
}

case "$action" in
stop) stop ;;
start)
    [ -n "$state" ] && [ -n "$backend" ] || { echo "usage: $0 start <state dir> <vantiro-backend>" >&2; exit 2; }
    # The server's port: a socket bound to port 0 is held from here and served on by `serve` (VANTIRO_LISTEN_FD),
    # so a second run on this machine cannot take it in between. Every backend command sees it as VANTIRO_PORT.
    [ -n "${VANTIRO_LISTEN_FD:-}" ] || exec python3 "$(dirname "$0")/hold_port.py" bash "$0" "$@"
    port=$VANTIRO_PORT
    mkdir -p "$state"
    stop
    data=$(mktemp -d /tmp/vantiro-test-XXXXXX)
    chmod 755 "$data"
    echo "$data" > "$state/data-dir"
    realpath "$backend" > "$state/backend-bin"
    write_conf() {
        cat > "$data/backend.conf" <<CONF
port = $port
db_port = $db_port
public_host = localhost
pool_size = 16
# Every test's client comes from 127.0.0.1, many tests at once: the share of one address is that of many clients.
max_connections_per_address = 768
max_opening_per_address = 768
# And every test's service-key calls are the one service role's bodies.
max_body_memory_per_company = 268435456
# Hashing at the production cost was much of the time spent creating and signing in the tests' users.
password_hash_cost = 4
CONF
    }
    db_port=$(free_port)
    write_conf
    # The edge functions run on Deno from tools/node, which only scripts/setup (and scripts/test) install: a
    # fresh build tree prepares it here, or stops now saying so, instead of every function answering 503.
    src=$(cd "$(dirname "$0")/../.." && pwd)
    if [ ! -x "$src/tools/node/node_modules/.bin/deno" ] && ! command -v deno >/dev/null 2>&1; then
        echo "backend fixture: Deno missing; installing tools/node (npm ci)" >&2
        if ! (cd "$src/tools/node" && npm ci --no-audit --no-fund >"$state/npm.log" 2>&1) ||
            ! "$src/scripts/cache-functions" >>"$state/npm.log" 2>&1; then
            cat "$state/npm.log" >&2
            echo "backend fixture: the edge functions need Deno; run scripts/setup, then ctest again" >&2
            exit 1
        fi
    fi
    export VANTIRO_DATA_DIR=$data
    "$backend" db init > "$state/db-init.log" 2>&1 || { cat "$state/db-init.log"; exit 1; }
    # Only serve keeps the held socket: the database and the fake services would otherwise hold it open too.
    for try in 1 2 3 4 5; do
        "$backend" db start > "$state/db-start.log" 2>&1 {VANTIRO_LISTEN_FD}>&- && break
        if [ "$try" = 5 ] || ! grep -q "Address already in use" "$data/pg/server.log" 2>/dev/null; then
            cat "$state/db-start.log"; cat "$data/pg/server.log" 2>/dev/null; exit 1
        fi
        db_port=$(free_port)
        write_conf
    done
    "$backend" migrate > "$state/migrate.log" 2>&1 || { cat "$state/migrate.log"; exit 1; }
    # The outside services the functions call (address provider, e-mail relay), on loopback.
    rm -f "$state/fake.port"
    nohup python3 "$(dirname "$0")/fake_services.py" "$state/fake.port" > "$state/fake.log" 2>&1 {VANTIRO_LISTEN_FD}>&- &
    echo $! > "$state/fake.pid"
    for _ in $(seq 50); do [ -s "$state/fake.port" ] && break; sleep 0.1; done
    [ -s "$state/fake.port" ] || { cat "$state/fake.log"; exit 1; }
    fake_url="http://127.0.0.1:$(cat "$state/fake.port")"
    (umask 077; mkdir -p "$data/secrets"; cat > "$data/secrets/functions.env" <<ENV
ENDERECO_PROVEDOR_URL=$fake_url
ENDERECO_PROVEDOR_CHAVE=teste
EMAIL_API_URL=$fake_url/email
EMAIL_API_KEY=teste
ENV
)
    # keys first: it creates the TLS files, which serve would otherwise race to create too.
    "$backend" keys > "$state/keys"
    nohup "$backend" serve > "$state/serve.log" 2>&1 &
    echo $! > "$state/serve.pid"
    ca=$(sed -n 's/^SUPABASE_CA_FILE=//p' "$state/keys")
    for _ in $(seq 100); do
        if curl -sf --cacert "$ca" "https://localhost:$port/health" >/dev/null 2>&1; then break; fi
        if ! kill -0 "$(cat "$state/serve.pid")" 2>/dev/null; then cat "$state/serve.log"; exit 1; fi
        sleep 0.1
    done
    curl -sf --cacert "$ca" "https://localhost:$port/health" >/dev/null || { cat "$state/serve.log"; exit 1; }
    {
        cat "$state/keys"
        echo "PORT=$port"
        echo "DB_PORT=$db_port"
        echo "DATA_DIR=$data"
        echo "FAKE_SERVICES_URL=$fake_url"
        echo "JWT_SECRET=$(cat "$data/secrets/jwt_secret")"
        echo "SUPERUSER_CONNINFO=host=127.0.0.1 port=$db_port dbname=vantiro user=postgres password=$(cat "$data/secrets/pg_superuser_password")"
    } > "$state/backend.env.tmp"
    chmod 600 "$state/backend.env.tmp"
    mv "$state/backend.env.tmp" "$state/backend.env"
    echo "backend up on port $port (database on $db_port)"
    ;;
*) echo "usage: $0 start|stop <state dir> [<vantiro-backend>]" >&2; exit 2 ;;
esac
