# Sourced by the benchmarks that measure a peer program beside ours.
. bench/build-setup.sh
#
# peer_setup TARGET...: installs the peer (Debian's prusa-slicer) and GNU time
# when missing, configures the benchmark build folder when it is new and
# builds the named targets there. Sets build: BENCH_BUILD, default
# build-bench; BENCH_JOBS sets the parallel build jobs (default: all
# processors). The folder is configured with the tests, whose probes some of
# the benchmarks run, so that every benchmark can share it.
peer_setup() {
  local need=()
  command -v prusa-slicer >/dev/null 2>&1 || need+=(prusa-slicer)
  [ -x /usr/bin/time ] || need+=(time)
  if [ ${#need[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
  fi
  bench_build "$@"
}
