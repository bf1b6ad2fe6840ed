#!/usr/bin/env bash
# The desktop program's resident memory with two 1-million-triangle models
# loaded (a torus and a bumpy sphere), and the engine's start-up time.
#
# The real program is started as a user starts it, under a private X server
# (Xvfb, Mesa's software OpenGL), from a fresh home, with both models named
# on its command line. Its resident set is sampled every half second until it
# has stood still for two seconds after the models were read (at most 120 s),
# then the program is asked to end as a logout does (SIGTERM) and must end by
# itself. Prints the median resident set of the rounds; the engine's start-up
# is the median wall time of `bvslicer-dlp --help` over 20 runs.
#
# Usage: bench/desktop-memory.sh [rounds]
# BENCH_BUILD names the build folder (default build-bench), BENCH_PROGRAM
# another desktop program to measure beside ours (an older build), BENCH_ENGINE
# another engine likewise.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
. bench/build-setup.sh
bench_build gen_bench_mesh Solvandrel bvslicer-dlp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/gen_bench_mesh" "$work/torus.stl" 1000000 torus >/dev/null
"$build/bench/gen_bench_mesh" "$work/bumpy.stl" 1000000 bumpy >/dev/null

resident() { # program: prints the settled resident set in MB
  local home=$work/home tmp=$work/tmp
  rm -rf "$home" "$tmp"; mkdir -p "$home/.Solvandrel" "$tmp"
  printf '[general_]\nautoCheckParamUpdate=false\nautoCheckUpdate=false\nmaximumStartup=false\nshowOpenGLExcept=false\n' \
    > "$home/.Solvandrel/config"
  HOME=$home TMPDIR=$tmp DISPLAY=$display "$1" "$work/torus.stl" "$work/bumpy.stl" >/dev/null 2>&1 &
  local pid=$! last=0 still=0 rss=0 i
  for ((i = 0; i < 240; ++i)); do
    sleep 0.5
    rss=$(awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status" 2>/dev/null || echo 0)
    if [ "$i" -ge 6 ] && [ "$rss" -gt 0 ] && [ $((rss - last)) -le $((last / 200)) ] &&
       [ $((last - rss)) -le $((last / 200)) ]; then
      still=$((still + 1)); [ "$still" -ge 4 ] && break
    else still=0; fi
    last=$rss
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$rss"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
startup() { # engine: prints the median wall time of --help in ms
  local i t0 t1
  for ((i = 0; i < 20; ++i)); do
    t0=$(date +%s%N)
    "$1" --help >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 100000)) | awk '{ print $1 / 10 }'
  done | median
}

Xvfb :97 -screen 0 1920x1080x24 +extension GLX -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
display=:97
sleep 1

programs=("ours:$build/bin/Solvandrel")
[ -z "${BENCH_PROGRAM:-}" ] || programs+=("base:$BENCH_PROGRAM")
printf '%-6s %14s\n' program "resident MB"
for entry in "${programs[@]}"; do
  name=${entry%%:*} program=${entry#*:}
  for ((r = 0; r < rounds; ++r)); do resident "$program"; done > "$work/$name.rss"
  printf '%-6s %14s   (rounds: %s)\n' "$name" "$(median < "$work/$name.rss")" "$(tr '\n' ' ' < "$work/$name.rss")"
done
engines=("ours:$build/bin/bvslicer-dlp")
[ -z "${BENCH_ENGINE:-}" ] || engines+=("base:$BENCH_ENGINE")
printf '%-6s %14s\n' engine "start-up ms"
for entry in "${engines[@]}"; do
  printf '%-6s %14s\n' "${entry%%:*}" "$(startup "${entry#*:}")"
done
