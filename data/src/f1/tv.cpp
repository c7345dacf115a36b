/*
 * Turns F1TV pages into meetings, sessions and picture paths, and downloads pictures. A year is
 * first resolved to a page id, from a fixed table or else from the archive page; that page gives
 * the season's meetings or images, and a meeting's own page id leads to its sessions. The
 * awaitable functions fetch and pass errors on, while the functions that receive a parsed page do
 * the picking without any I/O. The value helpers near the end read loosely typed JSON attributes,
 * where a field may come as a string or a number, and give nothing when the value does not fit.
 */
#include "data/f1/tv.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>

#include "base/text.hpp"
#include "data/environment.hpp"

namespace data::f1::tv {

namespace {

using base::time::UtcDateTime;
using json = nlohmann::json;

// Page searched by title for a year that the fixed table below does not cover.
constexpr std::uint32_t ARCHIVE_PAGE_ID = 493;
constexpr std::int32_t FIRST_FIXED_YEAR = 2018;
// Entry i belongs to year 2018 + i, so the order matters: 2020 is entry 2, page 1188, and the
// ninth entry is for 2026. An id appended at the end extends the covered range by a year, since
// the range check uses the array's size.
constexpr std::array<std::uint32_t, 9> FIXED_PAGE_IDS = {395,  496,  1188, 2040, 3080,
                                                         4214, 5551, 6651, 12343};

// Moves the value through and puts an http error inside this namespace's Error, so callers deal
// with one error type.
template <class T>
base::expected<T, Error> wrap(base::expected<T, http::Error> reply) {
  if (!reply) return base::unexpected(Error::from_http(std::move(reply.error())));
  return std::move(*reply);
}

// A JSON integer within the signed 64-bit range; floats and larger unsigned values give none.
std::optional<std::int64_t> json_i64(const json& value) {
  // The unsigned test must come first, because nlohmann's is_number_integer is also true for
  // unsigned values, and a value above the signed maximum would then be converted without the
  // range check.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The first run of exactly four ASCII digits whose value lies in 1950..=2100.
std::optional<std::int32_t> year_in_title(std::string_view title) {
  std::size_t at = 0;
  // Each pass measures the digit run at `at` and then steps over the character that ended it, so a
  // longer run is skipped whole. In "12019 in 2021" the first run has five digits and is passed
  // over, the empty runs in between do nothing, and 2021 is returned.
  while (at <= title.size()) {
    std::size_t end = at;
    while (end < title.size() && title[end] >= '0' && title[end] <= '9') ++end;
    if (end - at == 4) {
      // Four ASCII digits never exceed the limit of 9999, so the parse result is used without a
      // check.
      const auto year = static_cast<std::int32_t>(*base::text::parse_unsigned(title.substr(at, 4), 9999));
      if (year >= 1950 && year <= 2100) return year;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Looks at the first action alone; when that one has no URI, later actions are not tried.
std::optional<std::uint32_t> first_action_page_id(const PageItem& item) {
  if (item.actions.empty() || !item.actions.front().uri) return std::nullopt;
  return page_id_from_uri(*item.actions.front().uri);
}

// Builds a meeting from one page item. Key, start and end are required and their absence drops the
// item; the other fields fall back to another source, an empty string, no value or false.
std::optional<TvMeeting> meeting_of_item(const PageItem& item) {
  if (!item.metadata || !item.metadata->emfAttributes) return std::nullopt;
  const Metadata& meta = *item.metadata;
  const EmfAttributes& attrs = *meta.emfAttributes;
  auto key = value_u32(attrs.MeetingKey);
  auto start = value_datetime(attrs.Meeting_Start_Date);
  auto end = value_datetime(attrs.Meeting_End_Date);
  if (!key || !start || !end) return std::nullopt;

  TvMeeting meeting;
  meeting.code = value_text(attrs.Meeting_Code).value_or("");
  if (auto name = value_text(attrs.Meeting_Name)) {
    meeting.name = std::move(*name);
  } else {
    // Stands in for a missing Meeting_Name with the first of these texts that is present, in this
    // order. Presence is what counts, so an empty short description still wins over a title.
    for (const auto* text : {&meta.shortDescription, &meta.titleBrief, &meta.title}) {
      if (*text) {
        meeting.name = **text;
        break;
      }
    }
  }
  meeting.location = value_text(attrs.Meeting_Location).value_or("");
  meeting.country_name = value_text(attrs.Meeting_Country_Name).value_or("");
  meeting.picture_url = meta.pictureUrl.value_or("");
  // The PageID attribute comes first; the link of the item's first action is used only when the
  // attribute is missing or unreadable.
  meeting.page_id = value_u32(attrs.PageID);
  if (!meeting.page_id) meeting.page_id = first_action_page_id(item);
  meeting.start = *start;
  meeting.end = *end;
  meeting.key = *key;
  meeting.is_test_event = value_bool(attrs.IsTestEvent).value_or(false);
  return meeting;
}

constexpr std::string_view SCHEDULE_LAYOUT = "interactive_schedule";
constexpr std::string_view FORMULA1_GROUP = "FORMULA 1";
constexpr std::array<std::string_view, 5> ACCEPTED_SUBTYPES = {"LIVE", "REPLAY", "UPCOMING",
                                                               "LIVE_EVENT", "UPCOMING_EVENT"};
// Matched as substrings of a lower-cased title, so entries in this list and the next must be lower
// case themselves.
constexpr std::array<std::string_view, 4> EXCLUDING_WORDS = {"show", "warm-up", "warm up",
                                                             "press conference"};
// The leading space in " race" asks for the start of a word: "sprint race" contains it, "embrace"
// does not.
constexpr std::array<std::string_view, 5> INCLUDING_WORDS = {"practice", "qualifying", "sprint",
                                                             "grand prix", " race"};

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return text.find(word) != std::string_view::npos;
  });
}

// Gives a session only for an event that passes the subtype and title filters and has a readable
// key, start and end. Any miss drops the event silently rather than failing the page.
std::optional<TvSession> session_of_event(const ScheduleEvent& event) {
  if (!event.metadata) return std::nullopt;
  const ScheduleMetadata& meta = *event.metadata;
  // An event without a subtype is let through; only a subtype that is present and not in the list
  // rejects it.
  if (meta.contentSubtype && std::find(ACCEPTED_SUBTYPES.begin(), ACCEPTED_SUBTYPES.end(),
                                       *meta.contentSubtype) == ACCEPTED_SUBTYPES.end()) {
    return std::nullopt;
  }
  const std::string_view title =
      base::text::trim(meta.title ? std::string_view(*meta.title) : std::string_view());
  if (title.empty()) return std::nullopt;
  const std::string lowered = lower_ascii(title);
  // Excluding words win over including ones: "Qualifying Show" contains "qualifying" but is
  // dropped because of "show".
  if (contains_any(lowered, EXCLUDING_WORDS) || !contains_any(lowered, INCLUDING_WORDS)) {
    return std::nullopt;
  }
  if (!meta.emfAttributes) return std::nullopt;
  auto key = value_u32(meta.emfAttributes->MeetingSessionKey);
  if (!key) return std::nullopt;
  auto start_ms = value_i64(meta.emfAttributes->sessionStartDate);
  auto end_ms = value_i64(meta.emfAttributes->sessionEndDate);
  if (!start_ms || !end_ms) return std::nullopt;
  // The conversion can refuse a number, so the results are checked again although both integers
  // were read.
  auto start = UtcDateTime::from_unix_millis(*start_ms);
  auto end = UtcDateTime::from_unix_millis(*end_ms);
  if (!start || !end) return std::nullopt;
  // The last field is true for the subtype LIVE alone; LIVE_EVENT passes the filter above but
  // gives false, as does a missing subtype.
  return TvSession{std::string(title), *start, *end, *key,
                   meta.contentSubtype && *meta.contentSubtype == "LIVE"};
}

}  // namespace

// Changes only the letters A to Z, without regard to the locale, so the bytes of multi-byte UTF-8
// characters stay as they are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Flattens the items of all containers into one list in page order. The pointers refer into
// `page`, which must outlive the list and stay unchanged while it is used.
std::vector<const PageItem*> page_items(const PageResponse& page) {
  std::vector<const PageItem*> items;
  for (const PageContainer& container : page.resultObj.containers) {
    if (!container.retrieveItems) continue;
    for (const PageItem& item : container.retrieveItems->resultObj.containers)
      items.push_back(&item);
  }
  return items;
}

base::debug::Value Error::debug_value() const {
  using base::debug::record;
  switch (kind) {
    case Kind::Http:
      return base::debug::tuple("Http", {http});
    case Kind::MissingImagePath:
      return base::debug::unit("MissingImagePath");
    case Kind::SeasonNotFound:
      return record("SeasonNotFound", {{"year", year}});
    case Kind::NoMeetingImages:
      return record("NoMeetingImages", {{"page_id", page_id}});
    case Kind::NoSeasonMeetings:
      return record("NoSeasonMeetings", {{"year", year}});
    case Kind::NoMeetingSessions:
      return record("NoMeetingSessions", {{"page_id", page_id}});
  }
  return base::debug::unit("Http");
}

std::string page_api_base() { return environment::tv_origin() + "/2.0/A/ENG/WEB_DASH/ALL"; }

std::string page_url(std::uint32_t page_id) {
  return fmt::format("{}/PAGE/{}/ANONYMOUS/14", page_api_base(), page_id);
}

std::string image_resizer_base() { return environment::tv_origin() + "/image-resizer/image"; }

// Expects a path as image_path returns it, without slashes at either end, because the format puts
// its own slash on both sides.
std::string hero_image_url(std::string_view picture_path) {
  return fmt::format("{}/{}/landscape_hero_web?w=1600&h=900&q=HI&o=L&fallback=true",
                     image_resizer_base(), picture_path);
}

std::string meeting_image_url(std::string_view picture_path) {
  return fmt::format("{}/{}/landscape_web?w=960&h=540&q=HI&fallback=true", image_resizer_base(),
                     picture_path);
}

// The range check guards the array index: 2017 and 2027 give nothing, which sends season_page_id
// to the archive page.
std::optional<std::uint32_t> fixed_season_page_id(std::int32_t year) {
  if (year < FIRST_FIXED_YEAR ||
      year >= FIRST_FIXED_YEAR + static_cast<std::int32_t>(FIXED_PAGE_IDS.size())) {
    return std::nullopt;
  }
  return FIXED_PAGE_IDS[static_cast<std::size_t>(year - FIRST_FIXED_YEAR)];
}

// Picks the page of the wanted year, else of the nearest earlier year, else of the latest year
// found. With titles for 2015, 2016 and 2019, asking for 2017 gives the page of 2016, and asking
// for 2014 gives that of 2019. It fails only when no item has both a page id and a year in its
// title.
base::expected<std::uint32_t, Error> season_page_id_in_archive(const PageResponse& archive,
                                                               std::int32_t year) {
  std::vector<std::pair<std::int32_t, std::uint32_t>> candidates;
  for (const PageItem* item : page_items(archive)) {
    auto page_id = first_action_page_id(*item);
    if (!page_id) continue;
    const std::string_view title = item->metadata && item->metadata->title
                                       ? std::string_view(*item->metadata->title)
                                       : std::string_view();
    if (auto found = year_in_title(title)) candidates.emplace_back(*found, *page_id);
  }
  if (candidates.empty()) return base::unexpected(Error::season_not_found(year));
  // Among several items for the exact year, the first in page order is taken.
  for (const auto& [found, page_id] : candidates) {
    if (found == year) return page_id;
  }
  std::optional<std::pair<std::int32_t, std::uint32_t>> earlier;
  for (const auto& candidate : candidates) {
    // Pairs compare by year and then by page id, so among items of the same earlier year the
    // highest page id wins. The max_element below breaks ties the same way.
    if (candidate.first < year && (!earlier || candidate > *earlier)) earlier = candidate;
  }
  if (earlier) return earlier->second;
  return std::max_element(candidates.begin(), candidates.end())->second;
}

boost::asio::awaitable<base::expected<std::uint32_t, Error>> season_page_id(std::int32_t year) {
  // A year in the table is answered without a request.
  if (auto fixed = fixed_season_page_id(year)) co_return *fixed;
  std::string url = page_url(ARCHIVE_PAGE_ID);
  auto archive = wrap(co_await http::get_json<PageResponse>(std::move(url)));
  if (!archive) co_return base::unexpected(std::move(archive.error()));
  co_return season_page_id_in_archive(*archive, year);
}

boost::asio::awaitable<base::expected<PageResponse, Error>> season_page(std::int32_t year) {
  auto page_id = co_await season_page_id(year);
  if (!page_id) co_return base::unexpected(std::move(page_id.error()));
  std::string url = page_url(*page_id);
  co_return wrap(co_await http::get_json<PageResponse>(std::move(url)));
}

// Collects the meetings of a page, one per key, sorted by start. An item that gives no meeting is
// skipped, and a page that yields none at all is an error.
base::expected<std::vector<TvMeeting>, Error> meetings_of_page(const PageResponse& page,
                                                               std::int32_t year) {
  // One slot per key in the order keys first appear, so equal starts keep page order.
  std::vector<TvMeeting> meetings;
  std::unordered_map<std::uint32_t, std::size_t> slot_of_key;
  for (const PageItem* item : page_items(page)) {
    auto meeting = meeting_of_item(*item);
    if (!meeting) continue;
    // The map stores positions rather than pointers, since push_back may move the vector's
    // elements. meetings.size() is read before the push, so it is the position the new meeting is
    // about to take.
    auto [slot, inserted] = slot_of_key.try_emplace(meeting->key, meetings.size());
    if (inserted) {
      meetings.push_back(std::move(*meeting));
      continue;
    }
    TvMeeting& stored = meetings[slot->second];
    // A repeated key normally leaves the first meeting in place. The later one replaces it whole,
    // without merging fields, when it has a page id or a picture that the stored one lacks.
    if ((!stored.page_id && meeting->page_id) ||
        (stored.picture_url.empty() && !meeting->picture_url.empty())) {
      stored = std::move(*meeting);
    }
  }
  if (meetings.empty()) return base::unexpected(Error::no_season_meetings(year));
  std::stable_sort(meetings.begin(), meetings.end(),
                   [](const TvMeeting& a, const TvMeeting& b) { return a.start < b.start; });
  return meetings;
}

boost::asio::awaitable<base::expected<std::vector<TvMeeting>, Error>> season_meetings(
    std::int32_t year) {
  auto page = co_await season_page(year);
  if (!page) co_return base::unexpected(std::move(page.error()));
  co_return meetings_of_page(*page, year);
}

// Reads the sessions out of the first container with the schedule layout, sorted by start. No such
// container, a container without items and a schedule whose events are all filtered out end in the
// same error.
base::expected<std::vector<TvSession>, Error> sessions_of_page(const MeetingSessionsResponse& page,
                                                               std::uint32_t page_id) {
  std::vector<TvSession> sessions;
  const auto& containers = page.resultObj.containers;
  auto schedule = std::find_if(
      containers.begin(), containers.end(),
      [](const SessionsContainer& c) { return c.layout && *c.layout == SCHEDULE_LAYOUT; });
  if (schedule != containers.end() && schedule->retrieveItems) {
    const auto& groups = schedule->retrieveItems->resultObj.containers;
    // When at least one group is titled "FORMULA 1", only groups with that title are read;
    // otherwise every group is, so a schedule without such titles still gives sessions.
    const bool has_formula1 = std::any_of(groups.begin(), groups.end(), [](const ScheduleGroup& g) {
      return g.title && *g.title == FORMULA1_GROUP;
    });
    for (const ScheduleGroup& group : groups) {
      if (has_formula1 && !(group.title && *group.title == FORMULA1_GROUP)) continue;
      for (const ScheduleEvent& event : group.events) {
        if (auto session = session_of_event(event)) sessions.push_back(std::move(*session));
      }
    }
  }
  if (sessions.empty()) return base::unexpected(Error::no_meeting_sessions(page_id));
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const TvSession& a, const TvSession& b) { return a.start < b.start; });
  // std::unique compares neighbours, so it has to follow the sort; in a run of sessions with the
  // same key the one that starts first stays.
  auto last = std::unique(sessions.begin(), sessions.end(),
                          [](const TvSession& a, const TvSession& b) { return a.key == b.key; });
  sessions.erase(last, sessions.end());
  return sessions;
}

boost::asio::awaitable<base::expected<std::vector<TvSession>, Error>> meeting_sessions(
    std::uint32_t page_id) {
  std::string url = page_url(page_id);
  auto page = wrap(co_await http::get_json<MeetingSessionsResponse>(std::move(url)));
  if (!page) co_return base::unexpected(std::move(page.error()));
  co_return sessions_of_page(*page, page_id);
}

// Maps each meeting key to its picture. Items without a key, with key 0 or with an empty picture
// are skipped, and a later item replaces an earlier one with the same key.
base::expected<MeetingImages, Error> images_of_page(const PageResponse& page,
                                                    std::uint32_t page_id) {
  MeetingImages images;
  for (const PageItem* item : page_items(page)) {
    if (!item->metadata || !item->metadata->emfAttributes) continue;
    auto key = value_u32(item->metadata->emfAttributes->MeetingKey);
    const auto& picture = item->metadata->pictureUrl;
    if (!key || *key == 0 || !picture || picture->empty()) continue;
    images.insert_or_assign(*key, *picture);
  }
  if (images.empty()) return base::unexpected(Error::no_meeting_images(page_id));
  return images;
}

boost::asio::awaitable<base::expected<MeetingImages, Error>> meeting_images(std::int32_t year) {
  // Resolves the page id itself instead of calling season_page, because images_of_page needs the
  // id for its error.
  auto page_id = co_await season_page_id(year);
  if (!page_id) co_return base::unexpected(std::move(page_id.error()));
  std::string url = page_url(*page_id);
  auto page = wrap(co_await http::get_json<PageResponse>(std::move(url)));
  if (!page) co_return base::unexpected(std::move(page.error()));
  co_return images_of_page(*page, *page_id);
}

// Reduces a picture URL to the bare path that the URL builders expect: at most one size suffix is
// cut, then all slashes at both ends. "/a/b/landscape_web" becomes "a/b", while "/landscape_web"
// leaves nothing and is reported as a missing path.
base::expected<std::string, Error> image_path(std::string_view url) {
  for (std::string_view suffix :
       {"/landscape_hero_web", "/landscape_web", "/portrait_web", "/square_web"}) {
    if (url.ends_with(suffix)) {
      url.remove_suffix(suffix.size());
      break;
    }
  }
  while (url.starts_with('/')) url.remove_prefix(1);
  while (url.ends_with('/')) url.remove_suffix(1);
  if (url.empty()) return base::unexpected(Error::missing_image_path());
  return std::string(url);
}

boost::asio::awaitable<base::expected<std::vector<std::uint8_t>, Error>> hero_image(
    std::string picture_path) {
  // Checked before the URL is built, so an unusable path fails without a request.
  auto path = image_path(picture_path);
  if (!path) co_return base::unexpected(std::move(path.error()));
  std::string url = hero_image_url(*path);
  co_return wrap(co_await http::get_bytes(std::move(url)));
}

boost::asio::awaitable<base::expected<std::vector<std::uint8_t>, Error>> meeting_image(
    std::string picture_path) {
  auto path = image_path(picture_path);
  if (!path) co_return base::unexpected(std::move(path.error()));
  std::string url = meeting_image_url(*path);
  co_return wrap(co_await http::get_bytes(std::move(url)));
}

// Accepts a non-negative integer or a string holding one, with surrounding blanks trimmed: 42 and
// " 42 " both give 42. Negative numbers, floats and values above 4294967295 such as 4294967296
// give nothing instead of being cut down to 32 bits.
std::optional<std::uint32_t> value_u32(const std::optional<json>& value) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
  if (!value) return std::nullopt;
  std::optional<std::uint64_t> n;
  if (value->is_string()) {
    n = base::text::parse_unsigned(base::text::trim(value->get_ref<const std::string&>()), max);
  } else if (value->is_number_unsigned()) {
    n = value->get<std::uint64_t>();
  } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    n = static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  if (!n || *n > max) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::optional<std::int64_t> value_i64(const std::optional<json>& value) {
  if (!value) return std::nullopt;
  // The string goes to the parser as it stands, without the trimming that value_u32 does.
  if (value->is_string()) return base::text::parse_i64(value->get_ref<const std::string&>());
  return json_i64(*value);
}

// A string is read as an RFC 3339 time, an integer as Unix milliseconds; a float gives nothing,
// because json_i64 refuses it.
std::optional<UtcDateTime> value_datetime(const std::optional<json>& value) {
  if (!value) return std::nullopt;
  if (value->is_string()) {
    auto parsed = base::time::parse_rfc3339(value->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    return *parsed;
  }
  auto millis = json_i64(*value);
  if (!millis) return std::nullopt;
  return UtcDateTime::from_unix_millis(*millis);
}

// Turns scalars into text, so a code sent as the number 7 reads as "7". Null, arrays and objects
// give nothing, which lets callers use their fallback.
std::optional<std::string> value_text(const std::optional<json>& value) {
  if (!value) return std::nullopt;
  switch (value->type()) {
    case json::value_t::string:
      return value->get<std::string>();
    case json::value_t::boolean:
      return value->get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return value->dump();
    default:
      return std::nullopt;
  }
}

// Strings are compared after trimming and lower-casing, so " Yes " is true; an unknown word gives
// nothing rather than false. For integers any value but 0 is true, and floats give nothing.
std::optional<bool> value_bool(const std::optional<json>& value) {
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) {
    const std::string text = lower_ascii(base::text::trim(value->get_ref<const std::string&>()));
    if (text == "1" || text == "yes" || text == "true") return true;
    if (text == "0" || text == "no" || text == "false") return false;
    return std::nullopt;
  }
  auto n = json_i64(*value);
  if (!n) return std::nullopt;
  return *n != 0;
}

// Walks the segments between slashes and parses the one right after the first segment that is
// exactly "PAGE". For "/x/PAGE/395/y" the segments are "", "x", "PAGE" and "395", and the result
// is 395. If that next segment is not a number the search ends without a result; a later "PAGE" is
// not tried.
std::optional<std::uint32_t> page_id_from_uri(std::string_view uri) {
  std::size_t at = 0;
  bool after_page = false;
  while (true) {
    const std::size_t slash = uri.find('/', at);
    const std::string_view segment =
        uri.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (after_page) {
      auto n = base::text::parse_unsigned(segment, std::numeric_limits<std::uint32_t>::max());
      if (!n) return std::nullopt;
      return static_cast<std::uint32_t>(*n);
    }
    if (slash == std::string_view::npos) return std::nullopt;
    after_page = segment == "PAGE";
    at = slash + 1;
  }
}

}  // namespace data::f1::tv
