/*
 * Looks a topic up by its exact name, handing the name back as the error when none matches.
 */
#include "data/race_state/topic.hpp"

namespace data::race_state {

base::expected<Topic, std::string> Topic::from_name(std::string_view name) {
  for (Topic topic : all_topics) {
    if (topic.name() == name) {
      return topic;
    }
  }
  return base::unexpected(std::string(name));
}

}  // namespace data::race_state
