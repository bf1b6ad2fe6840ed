#!/usr/bin/env bash
# Fuzzes every reader of outside files: builds the targets of fuzz/ with clang
# and libFuzzer (address and undefined-behaviour checks on), replays the
# regression inputs of fuzz/regressions/, then runs every target for a bounded
# time. Fails on any crash, sanitizer report, leak, out-of-memory or time-out.
#
#   scripts/fuzz.sh [build folder]        default: build/fuzz
#
#   FUZZ_SECONDS   fuzzing time per target (default 15)
#   FUZZ_JOBS      targets fuzzed at the same time (default: the core count)
#   FUZZ_TARGETS   readers to run, separated by spaces (default: all)
#   FUZZ_REQUIRE=1 fail instead of skipping when clang or libFuzzer is missing
#
# A crash leaves its input in <build folder>/artifacts/<reader>/. Keep it as
# fuzz/regressions/<reader>/<name> once the reader is mended, so every later
# run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-15}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
readers=${FUZZ_TARGETS:-"optparser config envelope ref engine_stl engine_bvm engine_slc name mesh_stl mesh_obj mesh_bvm mesh_slc com_replies support_mesh support_run project_svp project_dqp svg_layers threemf_wire threemf_reader"}

skip() {
  echo "fuzz: SKIPPED - $1"
  [ "${FUZZ_REQUIRE:-0}" = 1 ] && exit 1
  exit 0
}

# clang with its libFuzzer runtime; a trial link answers both questions.
command -v clang++ >/dev/null 2>&1 || skip "clang++ not found (Debian: clang, libclang-rt-14-dev)"
probe=$(mktemp -d)
scratch_root=/dev/shm
[ -w "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
export BV_FUZZ_SCRATCH
BV_FUZZ_SCRATCH=$(mktemp -d "$scratch_root/bvfuzz.XXXXXX")
trap 'rm -rf "$probe" "$BV_FUZZ_SCRATCH"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 ||
  skip "clang++ cannot link libFuzzer (Debian: libclang-rt-14-dev)"

echo "fuzz: building the targets in $dir"
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if ! { [ -f "$dir/CMakeCache.txt" ] || CC=clang CXX=clang++ cmake -S fuzz -B "$dir" "${gen[@]}"; } >"$dir/build.log" 2>&1 ||
   ! cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" >>"$dir/build.log" 2>&1; then
  tail -40 "$dir/build.log"
  echo "fuzz: FAILED to build the targets (log $dir/build.log)"
  exit 1
fi

rm -rf "$dir/seeds"
"$dir/fuzz_seeds" "$dir/seeds"

dict_of() {
  case $1 in
    optparser|config|ref) echo "$1" ;;
    engine_stl|mesh_stl) echo stl ;;
    mesh_obj) echo obj ;;
    engine_slc|mesh_slc) echo slc ;;
  esac
}

# Leaks are reported as failures; the readers print to standard output, which
# is closed to keep the logs readable.
common=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1)

run_reader() {
  local r=$1 log="$dir/logs/$1.log"
  local corpus=("$dir/corpus/$r" "$dir/seeds/$r")
  local regressions="$root/fuzz/regressions/$r"
  local opts=("${common[@]}" "-artifact_prefix=$dir/artifacts/$r/")
  local d
  d=$(dict_of "$r")
  [ -n "$d" ] && opts+=("-dict=$root/fuzz/dict/$d.dict")
  mkdir -p "$dir/corpus/$r" "$dir/artifacts/$r" "$dir/seeds/$r"  # a reader without seeds starts from nothing
  {
    # Regressions first, on a small stack so that deep-recursion inputs stay
    # small files.
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
      echo "== replaying $regressions"
      (ulimit -s 1024; "$dir/fuzz_$r" "${common[@]}" "$regressions"/*) || return 1
      corpus+=("$regressions")
    fi
    echo "== fuzzing for $seconds s"
    "$dir/fuzz_$r" "${opts[@]}" -max_total_time="$seconds" "${corpus[@]}"
  } >"$log" 2>&1
}

mkdir -p "$dir/logs"
echo "fuzz: $seconds s per target, $jobs at a time: $readers"
for r in $readers; do
  [ -x "$dir/fuzz_$r" ] || { echo "fuzz: no target fuzz_$r"; exit 1; }
  rm -f "$dir/logs/$r.status"
done
for r in $readers; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  ( if run_reader "$r"; then echo 0; else echo 1; fi >"$dir/logs/$r.status" ) &
done
wait

failed=()
for r in $readers; do
  if [ "$(cat "$dir/logs/$r.status" 2>/dev/null)" = 0 ]; then
    runs=$(grep -o 'number_of_executed_units: [0-9]*' "$dir/logs/$r.log" | tail -1 | awk '{print $2}')
    echo "fuzz: $r ok (${runs:-?} runs)"
  else
    failed+=("$r")
    echo "fuzz: $r FAILED, log $dir/logs/$r.log:"
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written|runtime error' "$dir/logs/$r.log" | head -20 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $dir/artifacts/)"
fi
total=$(echo $readers | wc -w)
# The closing line in the plain "N passed, N failed" form that CI summaries read.
echo "fuzz: $((total - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
