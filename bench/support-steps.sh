#!/usr/bin/env bash
# The support run's time per step on the shapes that once made it slow: a
# closed cone of 80,000 faces on its tip (half of them sharing the tip, half
# the base centre), numbered with the tip first and last, and the machined
# part (slots, pockets, steps, chamfers in long thin triangles) 60 and 120 mm
# long, and the housing in ../shared/models (120 mm, upright and tilted 35°
# about x). Each runs support_probe --progress with the desktop's settings
# (--desktop: spacing 2.5 mm, 40°, linked posts, the models lifted 2 mm;
# BENCH_ARGS gives others, e.g. "--spacing 2.5 --angle 40 --links" for an
# older probe without that option) on the model and exterior only, and prints the
# whole run's wall time, the stages' shares of it and the longest stretch the
# bar stood still.
#
# Usage: bench/support-steps.sh
# BENCH_BUILD names the build folder (default build-bench), BENCH_JOBS the
# parallel build jobs (default: all processors). BENCH_BASELINE names another
# support_probe (an older build) run in turn on the same files; BENCH_TIMEOUT
# bounds each run in seconds (default 900): a run cut short prints "timeout".
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/build-setup.sh
bench_build gen_bench_mesh support_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/gen_bench_mesh" "$work/cone-tip-first.stl" 80000 cone >/dev/null
"$build/bench/gen_bench_mesh" "$work/cone-tip-last.stl" 80000 cone-tip-last >/dev/null
"$build/bench/gen_bench_mesh" "$work/machined-60.stl" 0 machined 60 >/dev/null
"$build/bench/gen_bench_mesh" "$work/machined-120.stl" 0 machined 120 >/dev/null

probes=("ours:$build/tests/support_probe")
[ -z "${BENCH_BASELINE:-}" ] || probes+=("base:$BENCH_BASELINE")
models=(cone-tip-first cone-tip-last machined-60 machined-120)
housing=../shared/models/adis16480.stl
if [ -f "$housing" ]; then
  cp "$housing" "$work/housing.stl"
  models+=("housing --size 120" "housing --size 120 --turn 35")
fi
for entry_model in "${models[@]}"; do
  read -r model placement <<< "$entry_model"
  # shellcheck disable=SC2206
  placed=($placement)
  for style in "" --interior; do
    for entry in "${probes[@]}"; do
      name=${entry%%:*} probe=${entry#*:}
      label="$entry_model ${style:-exterior}"; label=${label/--interior/on the model}
      # shellcheck disable=SC2086
      if ! timeout "${BENCH_TIMEOUT:-900}" "$probe" "$work/out.json" "$work/out.stl" "$work/$model.stl" \
          ${BENCH_ARGS:---desktop} "${placed[@]}" --progress $style > "$work/log" 2>&1; then
        printf '%-34s %-5s timeout or failure\n' "$label" "$name"
        continue
      fi
      # The run's length, the stages' shares and the longest stretch.
      awk -v label="$label" -v name="$name" '
        /longest stretch/ { split($0, a, "of the "); split(a[2], b, " s run"); run = b[1]
                            split($0, c, "("); split(c[2], d, " "); still = d[1] }
        /^(true sides|slicing|contact points|growing|routing)/ {
          n = split($0, f, " "); stages = stages sprintf(" %s %s", substr($0, 1, 12), f[n]) }
        END { printf "%-34s %-5s %8.3f s  bar still at most %5s %%  %s\n", label, name, run, still, stages }' "$work/log"
    done
  done
done
