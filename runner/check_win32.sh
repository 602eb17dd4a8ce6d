#!/usr/bin/env bash
# Keeps the Windows-only runner code honest on Linux: compiles it with the mingw-w64 cross compiler and
# the resource script with its windres. Exits 77 (skipped) when the cross tools are not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cxx=$(command -v x86_64-w64-mingw32-g++ || true)
windres=$(command -v x86_64-w64-mingw32-windres || true)
if [ -z "$cxx" ] || [ -z "$windres" ]; then
    echo "SKIPPED: x86_64-w64-mingw32-g++/windres not found; install mingw-w64 (scripts/setup) to check the Windows runner"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cxx" -std=c++20 -Wall -Wextra -Werror -c "$here/win32_platform.cpp" -o "$out/win32_platform.o"
"$cxx" -std=c++20 -Wall -Wextra -Werror -c "$here/runner_rules.cpp" -o "$out/runner_rules.o"
(cd "$here/resources" && "$windres" vantiro.rc -O coff -o "$out/vantiro_res.o")
echo "Windows runner sources and resources compile with mingw-w64"
