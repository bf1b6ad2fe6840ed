#!/usr/bin/env bash
# The support run's peak memory per triangle on the shapes that once took
# the most: a closed cone on its tip (every side face crossing every
# layer), a fan-capped cylinder, the machined part cut finer (long
# slivers), each at 1, 2 and 4 million triangles, and pages of a book on
# their spine and a soup of loose triangles at 125,000. Each runs
# support_probe with the desktop's settings (--desktop; BENCH_ARGS gives
# others, e.g. "--spacing 2.5 --angle 40 --links" for an older probe
# without that option) and prints the
# whole process's high-water mark (VmHWM, by /usr/bin/time) in bytes per
# triangle, with the run's time.
#
# Usage: bench/support-memory.sh [shape...]
# BENCH_BUILD names the build folder (default build-bench), BENCH_JOBS the
# parallel build jobs (default: all processors). BENCH_BASELINE names another
# support_probe (an older build) run in turn on the same files; BENCH_TIMEOUT
# bounds each run in seconds (default 600): a run cut short prints "timeout".
# The baseline's rows tell whether its supports are the same as ours.
# BENCH_SIZES lists the triangle counts of the large shapes (default
# "1000000 2000000 4000000"), BENCH_SMALL those of the pages and the soup
# (default 125000). BENCH_CPUS pins every run to those processors (taskset
# list, e.g. "3,4"): the library's helpers follow the processors it may use,
# and so does the memory the C library keeps per thread. Every run is
# capped at BENCH_AS bytes of address space (default 6000000000).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/build-setup.sh
bench_build gen_bench_mesh support_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(cone cylinder machined pages soup)
probes=("ours:$build/tests/support_probe")
[ -z "${BENCH_BASELINE:-}" ] || probes+=("base:$BENCH_BASELINE")
for shape in "${shapes[@]}"; do
  case $shape in
    pages|soup) sizes=${BENCH_SMALL:-125000} ;;
    *) sizes=${BENCH_SIZES:-"1000000 2000000 4000000"} ;;
  esac
  for n in $sizes; do
    file="$work/$shape-$n.stl"
    extra=()
    [ "$shape" = machined ] && extra=(120)
    made=$("$build/bench/gen_bench_mesh" "$file" "$n" "$shape" "${extra[@]}")
    triangles=${made##*: }; triangles=${triangles%% *}
    ours=""
    for entry in "${probes[@]}"; do
      name=${entry%%:*} probe=${entry#*:}
      pin=()
      [ -z "${BENCH_CPUS:-}" ] || pin=(taskset -c "$BENCH_CPUS")
      if ! /usr/bin/time -f "%M %e" -o "$work/time" timeout "${BENCH_TIMEOUT:-600}" \
          prlimit --as="${BENCH_AS:-6000000000}" "${pin[@]}" "$probe" "$work/out.json" \
          "$work/out.stl" "$file" ${BENCH_ARGS:---desktop} > "$work/log" 2>&1; then
        printf '%-9s %9s %-5s timeout or failure\n' "$shape" "$triangles" "$name"
        continue
      fi
      read -r kb seconds < "$work/time"
      # The supports and their parts (the STL without its header), so that
      # the baseline's row tells whether both runs made the same.
      digest=$( (cat "$work/out.json"; tail -c +81 "$work/out.stl") | md5sum)
      verdict=""
      if [ "$name" = base ]; then
        [ "$digest" = "$ours" ] && verdict="  same supports" || verdict="  other supports"
      else
        ours=$digest
      fi
      awk -v s="$shape" -v t="$triangles" -v n="$name" -v kb="$kb" -v sec="$seconds" -v v="$verdict" 'BEGIN {
        printf "%-9s %9d %-5s %7.0f MB  %5.3f kB per triangle  %7.2f s%s\n", s, t, n, kb / 1024, kb / t, sec, v }'
    done
  done
done
