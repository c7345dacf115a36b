#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
seconds="${FUZZ_SECONDS:-5}"
realdata="${CORVANE_REALDATA_DIR:-$here/../shared/realdata}"
compgen -G "fuzz/*.cpp" >/dev/null || exit 0
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  corpus="$(mktemp -d)"
  options=()
  if [ "$(basename "$target")" = fuzz_json_stream ]; then
    # Real stream files as seeds, cut to 144 KiB: long enough that the feed reads them in
    # several runs on the blocking pool, short enough for many runs a second.
    session="$realdata/fastf1-test-data/static/2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying"
    for topic in TimingData TimingAppData RaceControlMessages; do
      cp "$session/$topic.jsonStream" "$corpus/"
    done
    options+=(-max_len=147456)
  fi
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" "$corpus" >/dev/null 2>"$corpus.log" || {
    cat "$corpus.log" >&2; exit 1; }
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$corpus.log" | tail -1 | sed "s/^/  /"
  rm -rf "$corpus" "$corpus.log"
done
