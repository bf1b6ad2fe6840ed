#!/usr/bin/env bash
# Slices a generated 1,000,000-triangle torus (80 mm across) at 0.05 mm layers and
# 3840 x 2400 pixels with anti-aliasing into a dqz package, and the same mesh
# through Debian's prusa-slicer (--export-sla, supports and pad off, same layer
# height and display), reporting wall time, CPU time and peak memory of both.
# Goals: our CPU time below half of the peer's, our peak memory below 2 GB.
# Usage: bench/slice-vs-peer.sh [triangles]
set -euo pipefail
cd "$(dirname "$0")/.."
triangles=${1:-1000000}

./scripts/install-deps.sh
need=()
command -v prusa-slicer >/dev/null 2>&1 || need+=(prusa-slicer)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

build=build-bench
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSOLVANDREL_BUILD_BENCHMARKS=ON -DSOLVANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target bvslicer-dlp gen_bench_mesh >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/gen_bench_mesh" "$work/mesh.stl" "$triangles"

# 192 x 120 mm display at 3840 x 2400 pixels: 0.05 mm pixels, 16 grey levels.
sed -e 's/^pixelX = .*/pixelX = 3840/' -e 's/^pixelY = .*/pixelY = 2400/' \
    -e 's/^sizeX = .*/sizeX = 192/' -e 's/^sizeY = .*/sizeY = 120/' \
    -e 's/^layerHeight = .*/layerHeight = 0.05/' samples/ring.cfg > "$work/bench.cfg"

measure() { # name, command...
  local name=$1; shift
  /usr/bin/time -v -o "$work/$name.time" "$@" > "$work/$name.out" 2>&1 || {
    echo "$name failed:"; tail -5 "$work/$name.out"; exit 1; }
  local wall user sys rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$name.time")
  user=$(awk -F': ' '/User time/ {print $2}' "$work/$name.time")
  sys=$(awk -F': ' '/System time/ {print $2}' "$work/$name.time")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
  awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }' > "$work/$name.cpu"
  echo "$rss" > "$work/$name.rss"
  printf '%-14s wall %10s   cpu %8.2f s   peak memory %8.1f MB\n' "$name" "$wall" \
    "$(cat "$work/$name.cpu")" "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')"
}

echo "mesh: $triangles triangles, layers 0.05 mm, display 3840 x 2400"
measure bvslicer-dlp "$build/bin/bvslicer-dlp" --config "$work/bench.cfg" --ref samples/ring.json \
  --model "file:$work/mesh.stl*type:general*format:stl" \
  --small-thumb samples/ring-small.png --normal-thumb samples/ring-normal.png \
  --dqz "$work/mesh.dqz"
measure prusa-slicer prusa-slicer --export-sla --printer-technology SLA \
  --layer-height 0.05 --display-pixels-x 3840 --display-pixels-y 2400 \
  --display-width 192 --display-height 120 --bed-shape 0x0,192x0,192x120,0x120 --center 96,60 --no-supports-enable --no-pad-enable \
  --output "$work/mesh.sl1" "$work/mesh.stl"

awk -v a="$(cat "$work/bvslicer-dlp.cpu")" -v b="$(cat "$work/prusa-slicer.cpu")" \
  'BEGIN { printf "CPU time ratio (ours / peer): %.3f  (goal < 0.5)\n", a / b }'
awk -v r="$(cat "$work/bvslicer-dlp.rss")" 'BEGIN { printf "our peak memory: %.0f MB  (goal < 2048 MB)\n", r / 1024 }'
