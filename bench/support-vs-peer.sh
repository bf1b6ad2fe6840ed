#!/usr/bin/env bash
# Support generation against Debian's prusa-slicer on generated models: a
# 200,000-triangle torus lying flat, a bumpy sphere lifted 5 mm and a figure
# of primitives (body, head, arms held out, a brim); and the two scans of
# ../shared/models (spot, stanford-bunny; skipped when the folder is absent),
# turned to stand on z, 50 mm tall, lifted 5 mm. Per model and round, in
# alternation: our whole run (support_probe: reading the STL, slicing, the
# automatic run at 0.1 mm layers with default settings, writing the supports)
# and the peer's support generation, taken as its supports-on run minus its
# supports-off run (0.1 mm layers, pad off, default support settings).
# Reports the medians of CPU and wall time per model and their ratios.
# Goal: ours at most 0.7 x the peer's median, on every model.
#
# Usage: bench/support-vs-peer.sh [rounds]
# BENCH_BUILD names the build folder (default build-bench), BENCH_JOBS the
# parallel build jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}

. bench/peer-setup.sh
peer_setup gen_bench_mesh support_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() { # name, command...: appends "cpu wall" seconds to $work/name.times
  local name=$1; shift
  /usr/bin/time -f '%U %S %e' -o "$work/last.time" "$@" > "$work/last.out" 2>&1 || {
    echo "$name failed:"; tail -5 "$work/last.out"; exit 1; }
  awk '{ print $1 + $2, $3 }' "$work/last.time" >> "$work/$name.times"
}
peer() { # model, name, support switch
  run "$2" prusa-slicer --export-sla --printer-technology SLA --layer-height 0.1 \
    --display-pixels-x 1920 --display-pixels-y 1200 --display-width 192 --display-height 120 \
    --bed-shape 0x0,192x0,192x120,0x120 --center 96,60 "$3" --no-pad-enable \
    --output "$work/peer.sl1" "$work/$1.stl"
}
median() { # column of a times file
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-15s %12s %12s %12s %12s %8s %8s\n' model "ours cpu" "peer cpu" "ours wall" "peer wall" "cpu x" "wall x"
models=(torus bumpy figure)
for scan in spot stanford-bunny; do
  if [ -f "../shared/models/$scan.obj" ]; then models+=("$scan"); else echo "no ../shared/models/$scan.obj: skipped"; fi
done
for model in "${models[@]}"; do
  source=$model
  [ -f "../shared/models/$model.obj" ] && source=../shared/models/$model.obj
  "$build/bench/gen_bench_mesh" "$work/$model.stl" 200000 "$source" >/dev/null
  for ((r = 0; r < rounds; ++r)); do
    run "$model-ours" "$build/tests/support_probe" "$work/ours.json" "$work/ours.stl" "$work/$model.stl"
    peer "$model" "$model-off" --no-supports-enable
    peer "$model" "$model-on" --supports-enable
  done
  paste "$work/$model-on.times" "$work/$model-off.times" |
    awk '{ print $1 - $3, $2 - $4 }' > "$work/$model-peer.times"
  oc=$(median "$work/$model-ours.times" 1); ow=$(median "$work/$model-ours.times" 2)
  pc=$(median "$work/$model-peer.times" 1); pw=$(median "$work/$model-peer.times" 2)
  awk -v m="$model" -v oc="$oc" -v pc="$pc" -v ow="$ow" -v pw="$pw" 'BEGIN {
    printf "%-15s %10.2f s %10.2f s %10.2f s %10.2f s %8.2f %8.2f\n", m, oc, pc, ow, pw,
      (pc > 0 ? oc / pc : 0), (pw > 0 ? ow / pw : 0) }'
done
