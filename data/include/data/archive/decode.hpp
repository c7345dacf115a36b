#pragma once
// Turning the archived lines of a compressed topic into one frame per decoded entry.

#include <span>
#include <vector>

#include "data/json_stream.hpp"
#include "data/race_state/known_update.hpp"

namespace data::archive {

// Appends to `out` one frame per decoded entry of each line of `topic` (CarData or
// Position; other topics add nothing), spaced from the line's elapsed time as the entries
// are spaced from the line's earliest entry. Lines that fail to decode are logged and left
// out; partly decoded ones are logged and keep their good entries.
void decode_compressed_frames(std::vector<race_state::KnownUpdate>& out, race_state::Topic topic,
                              std::span<const json_stream::Line> lines);

}  // namespace data::archive
