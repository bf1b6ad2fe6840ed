# Sourced by the benchmark scripts, from the project root.
#
# bench_build TARGET...: configures the benchmark build folder when it is new
# and builds the named targets there. Sets build: BENCH_BUILD, default
# build-bench; BENCH_JOBS sets the parallel build jobs (default: all
# processors). The folder is configured with the tests, whose probes some of
# the benchmarks run, so that every benchmark can share it.
bench_build() {
  build=${BENCH_BUILD:-build-bench}
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSOLVANDREL_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target "$@" >/dev/null
}
