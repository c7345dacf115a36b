#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
# The GUI tests and the end-to-end checks need a display: give them a virtual one.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset ci -j "$(nproc)"
scripts/fuzz.sh
