#pragma once
// Folding a partial topic update into the stored JSON of its topic.

#include <nlohmann/json.hpp>

#include "data/race_state/known_update.hpp"

namespace data::race_state {

// Merges `update` into `target` in place: objects merge by key, an object update on an
// array addresses elements by decimal index (appending past the end), anything else
// replaces the target with a copy of the update. An update that would replace a stored
// object holding drivers with another kind (the target itself, its "Lines", one driver in
// them, or a member keyed by a racing number as DriverList keeps its drivers) is refused
// whole: the target stays as it was and the result is false.
bool merge(nlohmann::json& target, const nlohmann::json& update);
// The same with a frame's update; one held as text is merged straight from its parsed
// document, building only the parts the target keeps. Text that fails to read is refused.
bool merge(nlohmann::json& target, const FrameData& update);

}  // namespace data::race_state
