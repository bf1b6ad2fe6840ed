#!/usr/bin/env bash
# Installs what is missing, builds, and slices the bundled sample into a print package under out/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh build
exec ./scripts/slice-sample.sh build out
