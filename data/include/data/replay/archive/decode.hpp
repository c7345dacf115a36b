#pragma once
// Turning the archived lines of a compressed topic into one frame per decoded entry.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "data/replay/json_stream.hpp"
#include "data/race_state/known_update.hpp"

namespace data::archive {

// Calls `add`, for each line of `topic` (CarData or Position; other topics add nothing)
// that decodes, with its payload as served (the base64 text of its JSON string) and the
// times of its entries in the order `race_state::inflate_text` gives them, spaced from the
// line's elapsed time as the entries are spaced from the line's earliest entry. The
// payload is inflated for the times alone: its frames keep it as served. Lines that fail
// to decode are logged and left out; partly decoded ones are logged and keep their good
// entries.
void decode_compressed_frames(
    race_state::Topic topic, std::span<const json_stream::Line> lines,
    const std::function<void(std::string_view, std::span<const base::time::UtcDateTime>)>& add);

}  // namespace data::archive
