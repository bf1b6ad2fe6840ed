#!/usr/bin/env bash
# Slices the bundled sample ring into a dqz print package and an SVG of its layers.
# Usage: slice-sample.sh <build-folder> <output-folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-out}
engine="$build/bin/bvslicer-dlp"
mkdir -p "$out"
s=samples
"$engine" --config "$s/ring.cfg" --ref "$s/ring.json" \
  --model "file:$s/ring.stl*type:general*format:stl" \
  --small-thumb "$s/ring-small.png" --normal-thumb "$s/ring-normal.png" \
  --material-name "Sample resin" --task-name "ring" \
  --dqz "$out/ring.dqz" | tail -n 3
"$engine" --config "$s/ring.cfg" --ref "$s/ring.json" --model "file:$s/ring.stl*type:general*format:stl" \
  --material-name "Sample resin" --svg "$out/ring.svg" > /dev/null
echo
echo "Print package: $out/ring.dqz ($(stat -c %s "$out/ring.dqz") bytes)"
echo "Layer drawing: $out/ring.svg ($(grep -c 'id="layer-' "$out/ring.svg") layers)"
