#!/usr/bin/env bash
# Builds one database from supabase/migrations and one from supabase/schemas in a throwaway cluster and
# compares them object by object; fails naming each object where they disagree.
#   tools/schema/verificar.sh <vantiro-backend>            check
#   tools/schema/verificar.sh --gerar <vantiro-backend>    first write supabase/schemas from the migrations
set -euo pipefail
gerar=0
[ "${1:-}" = --gerar ] && { gerar=1; shift; }
backend=$(realpath "${1:?usage: $0 [--gerar] <vantiro-backend>}")
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$root/tools/schema/esquema.py

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
work=$(mktemp -d /tmp/vantiro-schema-XXXXXX)
chmod 755 "$work"
export VANTIRO_DATA_DIR=$work/data
mkdir -p "$VANTIRO_DATA_DIR" "$work/vazio"
chmod 755 "$VANTIRO_DATA_DIR"
http_port=$(free_port) # written down, never served on
db_port=$(free_port)
write_conf() { printf 'port = %s\ndb_port = %s\npublic_host = localhost\n' "$http_port" "$db_port" > "$VANTIRO_DATA_DIR/backend.conf"; }
write_conf
cleanup() { "$backend" db stop >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
"$backend" db init > "$work/init.log" 2>&1 || { cat "$work/init.log"; exit 1; }
# A port found free may be taken by another program before PostgreSQL binds it: then another is tried.
for try in 1 2 3 4 5; do
    "$backend" db start > "$work/start.log" 2>&1 && break
    if [ "$try" = 5 ] || ! grep -q "Address already in use" "$VANTIRO_DATA_DIR/pg/server.log" 2>/dev/null; then
        cat "$work/start.log"; exit 1
    fi
    db_port=$(free_port)
    write_conf
done
export PGPASSWORD
PGPASSWORD=$(cat "$VANTIRO_DATA_DIR/secrets/pg_superuser_password")
conninfo="host=127.0.0.1 port=$db_port dbname=vantiro user=postgres"

# One database at a time under the one name pg_cron serves.
build() { # <migrations dir> <snapshot>
    psql -X -q -h 127.0.0.1 -p "$db_port" -U postgres -d postgres \
        -c "set client_min_messages = warning" -c "drop database if exists vantiro with (force)" >/dev/null
    VANTIRO_MIGRATIONS_DIR=$1 "$backend" migrate > "$work/migrate.log" 2>&1 ||
        { echo "applying $1 failed:"; cat "$work/migrate.log"; exit 1; }
    python3 "$tool" retrato "$conninfo" "$2"
}
[ $gerar = 0 ] || build "$work/vazio" "$work/base.json"
build "$root/supabase/migrations" "$work/migrado.json"
if [ $gerar = 1 ]; then
    python3 "$tool" gerar --migrado "$work/migrado.json" --base "$work/base.json" --saida "$root/supabase/schemas"
fi
build "$root/supabase/schemas" "$work/esquema.json"
python3 "$tool" comparar "$work/migrado.json" "$work/esquema.json" --detalhe
