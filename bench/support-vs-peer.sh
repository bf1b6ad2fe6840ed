#!/usr/bin/env bash
# Support generation against Debian's prusa-slicer, two measures.
#
# Measure 1 (generated models and the scans): a 200,000-triangle torus lying
# flat, a bumpy sphere lifted 5 mm and a figure of primitives (body, head,
# arms held out, a brim); and the scans of ../shared/models (skipped when the
# folder is absent), turned to stand on z, 50 mm tall, lifted 5 mm. Per model
# and round, in alternation: our whole run (support_probe: reading the STL,
# slicing, the automatic run at 0.1 mm layers with default settings, writing
# the supports) and the peer's support generation, taken as its supports-on
# run minus its supports-off run (0.1 mm layers, pad off, default support
# settings). Reports the medians of CPU and wall time per model and their
# ratios.
#
# Measure 1 also runs two machined parts (gen_bench_mesh's "machined", 60 and
# 120 mm long, lifted 5 mm), measure 2 them beside the scans.
#
# Measure 2 (the scans and the machined parts): the wall time of our whole run as above against
# the peer's slicing, support points and support tree as its own log times
# them: one run with --export-sla --supports-enable
# --support-buildplate-only --support-object-elevation 5 --no-pad-enable
# --loglevel 4 (on a 300 x 300 mm bed, which every scan fits), from its line
# "Start slicing process" to its line "Slicing supports" (so its rasterising
# is not counted). Medians of the rounds. Measure 2 runs twice: on all the
# processors, and with both programs pinned to the first two (taskset -c 0,1),
# as on a small machine or a container limited to two.
#
# Goal: ours at most 0.7 x the peer's median, on every model, in both runs.
#
# Usage: bench/support-vs-peer.sh [rounds]
# BENCH_BUILD names the build folder (default build-bench), BENCH_JOBS the
# parallel build jobs (default: all processors); BENCH_MEASURES the measures
# to run (default "1 2"), BENCH_MODELS the folder of the scans (default
# ../shared/models). BENCH_BASELINE names another support_probe (an older
# build) that measure 2 runs in turn with ours and the peer, in a column of
# its own: old and new against the same peer runs.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
measures=${BENCH_MEASURES:-1 2}
models_dir=${BENCH_MODELS:-../shared/models}

. bench/peer-setup.sh
peer_setup gen_bench_mesh support_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pin=() # the prefix that pins a measured program to some processors, or none
run() { # name, command...: appends "cpu wall" seconds to $work/name.times
  local name=$1; shift
  "${pin[@]}" /usr/bin/time -f '%U %S %e' -o "$work/last.time" "$@" > "$work/last.out" 2>&1 || {
    echo "$name failed:"; tail -5 "$work/last.out"; exit 1; }
  awk '{ print $1 + $2, $3 }' "$work/last.time" >> "$work/$name.times"
}
peer() { # model, name, support switch
  run "$2" prusa-slicer --export-sla --printer-technology SLA --layer-height 0.1 \
    --display-pixels-x 1920 --display-pixels-y 1200 --display-width 192 --display-height 120 \
    --bed-shape 0x0,192x0,192x120,0x120 --center 96,60 "$3" --no-pad-enable \
    --output "$work/peer.sl1" "$work/$1.stl"
}
peer_log() { # model, name: appends the peer's logged support time (s) to $work/name.log.times
  local log=$work/peer.log
  # The bed is made large enough for every scan (the default one refuses the
  # car body); its size plays no part in the time measured.
  "${pin[@]}" prusa-slicer --export-sla --supports-enable --support-buildplate-only --support-object-elevation 5 \
    --no-pad-enable --loglevel 4 --bed-shape 0x0,300x0,300x300,0x300 --display-width 300 --display-height 300 \
    --output "$work/peer-log.sl1" "$work/$1.stl" > "$log" 2>&1 || {
    echo "$2 (peer, logged) failed:"; tail -5 "$log"; exit 1; }
  # Log lines begin "[YYYY-MM-DD hh:mm:ss.ffffff]"; the first of each line is taken.
  awk 'function secs(line,  t) {
         t = substr(line, 13, 15); split(t, h, ":"); return h[1] * 3600 + h[2] * 60 + h[3]
       }
       /^\[/ && /Start slicing process/ && start == "" { start = secs($0) }
       /^\[/ && /Slicing supports/ && start != "" && stop == "" { stop = secs($0) }
       END {
         if (start == "" || stop == "") { print "no slicing or support line in the log" > "/dev/stderr"; exit 1 }
         d = stop - start; if (d < 0) d += 86400; print d
       }' "$log" >> "$work/$2.log.times" || { echo "$2: peer log unreadable"; exit 1; }
}
median() { # column of a times file
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

scans=()
for scan in spot stanford-bunny beast ogre beetle-alt; do
  if [ -f "$models_dir/$scan.obj" ]; then scans+=("$scan"); else echo "no $models_dir/$scan.obj: skipped"; fi
done
# Machined parts as a CAD program exports them (slots, pockets, steps,
# chamfers in long thin triangles), 60 and 120 mm long, lifted 5 mm.
parts=(machined-60 machined-120)
models=(torus bumpy figure "${scans[@]}" "${parts[@]}")
for model in torus bumpy figure "${scans[@]}"; do
  source=$model
  [ -f "$models_dir/$model.obj" ] && source=$models_dir/$model.obj
  "$build/bench/gen_bench_mesh" "$work/$model.stl" 200000 "$source" >/dev/null
done
for part in "${parts[@]}"; do
  "$build/bench/gen_bench_mesh" "$work/$part.stl" 0 machined "${part#machined-}" >/dev/null
done

if [[ " $measures " == *" 1 "* ]]; then
echo "Measure 1: ours (whole run) against the peer's supports-on run minus its supports-off run"
printf '%-15s %12s %12s %12s %12s %8s %8s\n' model "ours cpu" "peer cpu" "ours wall" "peer wall" "cpu x" "wall x"
for model in "${models[@]}"; do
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

fi

measure2() { # label, suffix of the times files: the scans, pinned as pin says
echo
echo "Measure 2 ($1): ours (whole run, wall) against the peer's logged slicing, support points and tree"
if [ -n "${BENCH_BASELINE:-}" ]; then
  printf '%-15s %12s %12s %8s %12s %8s\n' model "ours wall" "peer logged" "x" "base wall" "base x"
else
  printf '%-15s %12s %12s %8s\n' model "ours wall" "peer logged" "x"
fi
for model in "${scans[@]}" "${parts[@]}"; do
  for ((r = 0; r < rounds; ++r)); do
    run "$model-ours2$2" "$build/tests/support_probe" "$work/ours.json" "$work/ours.stl" "$work/$model.stl"
    peer_log "$model" "$model-peer2$2"
    [ -z "${BENCH_BASELINE:-}" ] ||
      run "$model-base2$2" "$BENCH_BASELINE" "$work/base.json" "$work/base.stl" "$work/$model.stl"
  done
  ow=$(median "$work/$model-ours2$2.times" 2); pw=$(median "$work/$model-peer2$2.log.times" 1)
  bw=0
  [ -z "${BENCH_BASELINE:-}" ] || bw=$(median "$work/$model-base2$2.times" 2)
  awk -v m="$model" -v ow="$ow" -v pw="$pw" -v bw="$bw" -v base="${BENCH_BASELINE:-}" 'BEGIN {
    printf "%-15s %10.2f s %10.2f s %8.2f", m, ow, pw, (pw > 0 ? ow / pw : 0)
    if (base != "") printf " %10.2f s %8.2f", bw, (pw > 0 ? bw / pw : 0)
    printf "\n" }'
done
}
if [[ " $measures " == *" 2 "* ]]; then
  pin=()
  measure2 "all processors" ""
  if taskset -c 0,1 true 2>/dev/null; then
    pin=(taskset -c 0,1)
    measure2 "both pinned to 2 processors" "-pinned"
  else
    echo "taskset cannot pin to processors 0 and 1: the pinned run is skipped"
  fi
fi
