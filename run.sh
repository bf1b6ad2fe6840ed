#!/usr/bin/env bash
# Installs what is missing, builds, and slices the bundled sample into a print
# package under out/. With a display (DISPLAY or WAYLAND_DISPLAY set) it then
# starts the desktop program with the sample loaded.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh build
./scripts/slice-sample.sh build out
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/Solvandrel samples/ring.stl
fi
echo
echo "No display found, so the desktop program was not started. To run it:"
echo "  build/bin/Solvandrel samples/ring.stl          (on a desktop session)"
echo "  xvfb-run -a -s \"-screen 0 1920x1080x24 +extension GLX\" build/bin/Solvandrel samples/ring.stl"
