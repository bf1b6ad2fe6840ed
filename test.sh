#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh build
jobs=$(nproc 2>/dev/null || echo 2)
# Tests that need an OpenGL context or a real window run in a private X server
# (Xvfb with Mesa's software OpenGL); the rest use Qt's offscreen platform.
xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX -noreset" \
  ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"
# The desktop program under valgrind's memcheck runs alone, after the rest:
# it draws through Mesa's software OpenGL inside valgrind.
SOLVANDREL_DESKTOP_VALGRIND=1 xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX -noreset" \
  build/tests/appmain_ProgramHeaps_test --gtest_filter='*DesktopOnValgrind' --gtest_brief=1
./scripts/fuzz.sh build/fuzz  # skips with a message when clang or libFuzzer is missing
