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
    # Seeds of a few real lines each, from the start of a stream and from its middle, and one
    # just past the feed's 16 KiB run, so that it reads in two runs on the blocking pool:
    # whole stream files as seeds made every input a long read, a few dozen a second.
    session="$realdata/fastf1-test-data/static/2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying"
    for topic in TimingData TimingAppData RaceControlMessages; do
      head -c 4096 "$session/$topic.jsonStream" >"$corpus/$topic.start"
      sed -n '20,40p' "$session/$topic.jsonStream" | head -c 4096 >"$corpus/$topic.middle"
    done
    head -c 17408 "$session/TimingData.jsonStream" >"$corpus/TimingData.runs"
    options+=(-max_len=40960)
  fi
  if [ "$(basename "$target")" = fuzz_race_state_apply ]; then
    # An initial state, then DriverList (9), TimingData (14) and RaceControlMessages (10).
    printf '%s\0\011%s\0\016%s\0\012%s\0\016%s' '{}' '{"1":{"Tla":"VER","Line":1,"TeamColour":"3671C6"}}' \
      '{"Lines":{"1":{"Position":"1","Sectors":[{"Value":"30.1"}]}}}' \
      '{"Messages":[{"Utc":"2024-07-05T14:00:00","Category":"Flag","Flag":"YELLOW","Sector":3}]}' \
      '{"Lines":{"1":{"Sectors":{"0":{"Value":"29.9"}}}}}' >"$corpus/session"
  fi
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" "$corpus" >/dev/null 2>"$corpus.log" || {
    cat "$corpus.log" >&2; exit 1; }
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$corpus.log" | tail -1 | sed "s/^/  /"
  rm -rf "$corpus" "$corpus.log"
done
