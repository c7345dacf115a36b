#pragma once
// Folding a partial topic update into the stored JSON of its topic.

#include <nlohmann/json.hpp>

#include "data/race_state/known_update.hpp"

namespace data::race_state {

// Merges `update` into `target` in place: objects merge by key, an object update on an
// array addresses elements by decimal index (appending past the end), anything else
// replaces the target with a copy of the update.
void merge(nlohmann::json& target, const nlohmann::json& update);
// The same with a frame's update; one held as text is merged straight from its parsed
// document, building only the parts the target keeps.
void merge(nlohmann::json& target, const FrameData& update);

}  // namespace data::race_state
