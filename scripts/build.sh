#!/usr/bin/env bash
# Configures and builds the whole project (release, with tests) into the given folder.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
# Configure every time: a library folder added since the last build is only
# seen by a fresh configure.
if [ -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" >/dev/null
else
  cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$dir" -j "$jobs"
