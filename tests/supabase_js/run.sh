#!/usr/bin/env bash
# run.sh <tools/node folder>: runs conformance.mjs with the test backend's CA trusted.
set -euo pipefail
tools=$1
if [ ! -d "$tools/node_modules/@supabase/supabase-js" ]; then
    echo "supabase-js is not installed: run scripts/setup (npm ci in tools/node)" >&2
    exit 1
fi
ca=$(sed -n 's/^SUPABASE_CA_FILE=//p' "$VANTIRO_TEST_ENV")
export NODE_EXTRA_CA_CERTS=$ca
export VANTIRO_NODE_TOOLS=$tools
# Node 20 has WebSocket only behind a flag; realtime-js insists on one when the client is made.
exec node --experimental-websocket "$(dirname "$0")/conformance.mjs"
