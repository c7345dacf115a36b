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
# ctest runs every test in a process of its own, which hides a test that holds only as the
# first of its process: run each unit test binary once whole as well, all at once, each on a
# display of its own.
names=(base gui gobbet data app)
pids=()
for i in "${!names[@]}"; do
  xvfb-run -a -n $((100 + 10 * i)) -s "-screen 0 1280x800x24" "build/ci/tests/${names[$i]}_tests" --gtest_brief=1 \
    >"build/ci/tests/${names[$i]}_whole.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!names[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "${names[$i]}_tests failed when run whole:"
    cat "build/ci/tests/${names[$i]}_whole.log"
    failed=1
  fi
done
[ "$failed" = 0 ]
scripts/fuzz.sh
