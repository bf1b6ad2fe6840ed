#!/usr/bin/env bash
# Slices a generated 1,000,000-triangle torus (80 mm across) at 0.05 mm layers and
# 3840 x 2400 pixels with anti-aliasing into a dqz package, and the same mesh
# through Debian's prusa-slicer (--export-sla, supports and pad off, same layer
# height and display), reporting wall time, CPU time and peak memory of both.
# Goals: our CPU time below half of the peer's, our peak memory below 2 GB.
#
# Then support generation: our automatic run (support_bench's
# BM_AutomaticRun/0: the 200,000-triangle torus lying flat lifted 5 mm,
# 0.1 mm layers, default settings with Y-merging and braces) against the
# peer's support generation on the same torus, taken as its supports-on run
# minus its supports-off run (0.1 mm layers, pad off, default support
# settings, which lift the object 5 mm). Goal: ours no slower than the peer's.
#
# Usage: bench/slice-vs-peer.sh [triangles]
# BENCH_BUILD names the build folder (default build-bench), BENCH_JOBS the
# parallel build jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
triangles=${1:-1000000}

./scripts/install-deps.sh
. bench/peer-setup.sh
peer_setup bvslicer-dlp gen_bench_mesh support_bench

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

# --- support generation -----------------------------------------------------
"$build/bench/gen_bench_mesh" "$work/torus200k.stl" 200000 >/dev/null
echo
echo "support generation: 200,000-triangle torus lying flat, lifted 5 mm, layers 0.1 mm"
measure supports-ours "$build/bench/support_bench" --benchmark_filter='BM_AutomaticRun/0'
grep -E '^BM_AutomaticRun' "$work/supports-ours.out" || true
peer_sla() { # name, support switch
  local name=$1 switch=$2
  measure "$name" prusa-slicer --export-sla --printer-technology SLA \
    --layer-height 0.1 --display-pixels-x 3840 --display-pixels-y 2400 \
    --display-width 192 --display-height 120 --bed-shape 0x0,192x0,192x120,0x120 --center 96,60 \
    "$switch" --no-pad-enable --output "$work/$name.sl1" "$work/torus200k.stl"
}
peer_sla peer-supports-off --no-supports-enable
peer_sla peer-supports-on --supports-enable
seconds() { # h:mm:ss or m:ss.ss as printed by time -v
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<< "$1"
}
wall_of() { seconds "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$1.time")"; }
awk -v on="$(cat "$work/peer-supports-on.cpu")" -v off="$(cat "$work/peer-supports-off.cpu")" \
    -v won="$(wall_of peer-supports-on)" -v woff="$(wall_of peer-supports-off)" \
    -v ours="$(cat "$work/supports-ours.cpu")" -v wours="$(wall_of supports-ours)" 'BEGIN {
  printf "peer support generation (on - off): cpu %.2f s, wall %.2f s\n", on - off, won - woff
  printf "our automatic run (whole process):  cpu %.2f s, wall %.2f s\n", ours, wours
  if (on - off > 0) printf "CPU time ratio (ours / peer supports): %.3f  (goal <= 1)\n", ours / (on - off)
}'
