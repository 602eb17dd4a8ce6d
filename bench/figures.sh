#!/usr/bin/env bash
# Every performance figure the backend is held to, in one run of about 20 minutes on a fresh backend: the REST
# path against its floor, the office load, the quick sale's tail, contracts' first processing, the resident
# memory left idle after each group, and the indicators alone and beside ten other large companies. Each line
# a bench prints carries the 1-minute load average at that moment.
#   bench/figures.sh [optimised build, default build] [build with the screens' benches, default: the same]
# Runs on the cores it is given (taskset -c 2-7 bench/figures.sh ...): the server and PostgreSQL on all but the
# last two, the clients on those two. FIGURES="rest load venda contratos telas indicadores" picks groups;
# extra server settings pass through the environment (e.g. VANTIRO_POOL_PER_USER=-1).
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
screens=$(realpath "${2:-$build}")
groups=" ${FIGURES:-rest load venda contratos telas indicadores} "
state=$(mktemp -d /tmp/vantiro-figures-XXXXXX)
env_file=$state/backend.env
runs=3

mapfile -t cores < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
(( ${#cores[@]} >= 4 )) || { echo "figures: needs at least 4 cores, has ${#cores[@]}" >&2; exit 2; }
client_cores="${cores[-2]},${cores[-1]}"
server_cores=$(IFS=,; echo "${cores[*]:0:${#cores[@]}-2}")
# The other benches' clients stay off the server's cores too.
client() { taskset -c "$client_cores" stdbuf -oL "$@"; }

load() { cut -d' ' -f1 /proc/loadavg; }
# Each line with the load beside it.
stamped() { while IFS= read -r line; do printf '%s   [load %s]\n' "$line" "$(load)"; done; }
section() { printf '\n== %s   [load %s]\n' "$1" "$(load)"; }
# The server's resident memory once it has been quiet long enough to give back what it freed.
rss_idle() {
    sleep 6
    printf 'backend RSS idle %s: %s MB   [load %s]\n' "$1" \
        "$(awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$(cat "$state/serve.pid")/status")" "$(load)"
}
in_group() { [[ $groups == *" $1 "* ]]; }

cleanup() { tests/harness/backend_fixture.sh stop "$state" >/dev/null 2>&1; rm -rf "$state"; }
trap cleanup EXIT
# A sanitized screen bench accepts stdbuf's library loaded before its runtime.
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 QT_QPA_PLATFORM=offscreen VANTIRO_TEST_ENV=$env_file
# Started on its own cores, so that it sizes its I/O threads from them as on a computer of its own.
taskset -c "$server_cores" tests/harness/backend_fixture.sh start "$state" "$build/backend/server/vantiro-backend" ||
    exit 1
section "backend $(git rev-parse --short HEAD) on cores $server_cores, clients on $client_cores"
rss_idle "when started"

if in_group rest; then
    section "rest_bench select+embed, $runs rounds (goal ratio >= 0.8 on 6 server cores, 0.7 on 4)"
    stdbuf -oL "$build/bench/rest_bench" "$env_file" 5 16,256 select 2 "$runs" "$client_cores" | stamped
fi
if in_group load; then
    section "load_bench 256 clients, 20 s, $runs runs (0 errors)"
    for i in $(seq "$runs"); do stdbuf -oL "$build/bench/load_bench" "$env_file" 20 256 8 2 "$client_cores" | stamped; done
fi
in_group rest || in_group load && rss_idle "after the REST and load benches (goal <= 60)"

if in_group venda; then
    section "venda_rapida_bench, 10 sellers (goal p99 <= 50 ms)"
    client "$build/bench/venda_rapida_bench" | stamped
fi
if in_group contratos; then
    section "contratos_bench first processing, $runs x 10 companies (goal p95 <= 3 s)"
    for i in $(seq "$runs"); do client "$screens/bench/contratos_bench" 10 | stamped; done
fi
if in_group telas; then
    section "screen benches: clientes, orcamentos, estoque"
    client "$screens/bench/clientes_filter_bench" 5 | stamped
    client "$screens/bench/orcamentos_bench" 5 | stamped
    client "$screens/bench/estoque_bench" 5 | stamped
fi
in_group contratos || in_group telas && rss_idle "after the screen benches (goal <= 60)"

if in_group indicadores; then
    section "indicadores_bench alone and with 10 other companies, $runs measurements each (goal <= 300 ms)"
    client "$build/bench/indicadores_bench" --outras 10 --repeticoes "$runs" | stamped
fi
section "done"
