// Reads any text as the page documents of the home data and derives from each what the
// home screen takes from it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/record.hpp"
#include "data/f1/tv.hpp"

namespace tv = data::f1::tv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (auto page = base::record::read<tv::PageResponse>(text)) {
    (void)tv::page_items(*page);
    (void)tv::season_page_id_in_archive(*page, 2024);
    (void)tv::meetings_of_page(*page, 2024);
    (void)tv::images_of_page(*page, 1);
  }
  if (auto sessions = base::record::read<tv::MeetingSessionsResponse>(text)) {
    (void)tv::sessions_of_page(*sessions, 1);
  }
  (void)tv::image_path(text);
  return 0;
}
