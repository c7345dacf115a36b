#pragma once
// The replay's memory rule, and the tuned constants that keep it, each with the benchmark
// case that holds it.
//
// A replay holds its stream text once, as served, with frames that point into it, and
// keyframes that share what did not change. What the download and the parse build for a
// moment is freed before the next step needs room, so that no two full lists of frames
// exist at once. Nothing trims the heap while a replay opens or plays or while the window
// draws: the memory is kept from being taken instead, by heaps that every thread shares
// (base/src/heap.cpp), so that one thread's freed room serves the next step on another.
// Held by `replay_memory`: SyntheticRace at most 2 bytes of peak resident growth per byte
// of text, LargestRealSession at most 4, OneLongLine at most 10 per byte of the line. The
// C heap's settings sit with the heap in the base library, each with the benchmark that
// holds it.

#include <cstddef>

namespace data::replay::memory {

// Keyframes: a topic's value is kept as a whole copy with layers of updates on it while
// the layers' text is no longer than the copy's, up to this many layers, or one for each
// `bytes_per_layer` of the copy when that is more; then the value is copied whole again.
// More layers make seeks slower (`race_state_timeline` seek_ms at most 1 ms); fewer copy
// large topics more often (`race_state_timeline` keyframe_MB, `replay_memory` OneLongLine).
inline constexpr std::size_t max_layers = 2048;
inline constexpr std::size_t bytes_per_layer = 512;

// Past this many bytes an update's text is read into its value and the pieces are moved
// into the merged JSON: the parsed document the merge from text walks would take several
// times the text beside the value (`replay_memory` OneLongLine). Smaller updates merge from
// the document, which is faster (`race_state_apply`).
inline constexpr std::size_t large_text = 1024 * 1024;

// A sector's mini-sectors are read up to this many: the driver lines are rebuilt after
// every timing update, and a list of a million elements read again each time makes one
// long line take minutes to play (`replay_memory` OneLongLine loads within its limit).
inline constexpr std::size_t max_segments = 64;

// A run's packed text is copied to a block of its size only when that frees more than
// this share of it: a run of one long line has little to drop, and its copy would leave a
// block as large behind (`replay_memory` OneLongLine, SyntheticRace).
inline constexpr std::size_t pack_slack_share = 64;

}  // namespace data::replay::memory
