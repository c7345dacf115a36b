#pragma once
// The streaming service's public page API and image resizer: season and meeting pages read
// anonymously into typed records, readers for their untyped attribute values, the meetings
// and sessions taken from them, and picture fetches.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/debug.hpp"
#include "base/expected.hpp"
#include "base/record.hpp"
#include "base/time.hpp"
#include "data/f1/http.hpp"

namespace data::f1::tv {

// Records of the season page and the season archive page; wire names as members.
struct Action {
  std::optional<std::string> uri;
};

// Loose attribute values: whatever JSON stands there; null is the same as absent.
struct EmfAttributes {
  std::optional<nlohmann::json> MeetingKey;
  std::optional<nlohmann::json> Meeting_Code;
  std::optional<nlohmann::json> Meeting_Name;
  std::optional<nlohmann::json> Meeting_Country_Name;
  std::optional<nlohmann::json> Meeting_Location;
  std::optional<nlohmann::json> Meeting_Start_Date;
  std::optional<nlohmann::json> Meeting_End_Date;
  std::optional<nlohmann::json> PageID;
  std::optional<nlohmann::json> IsTestEvent;
};

struct Metadata {
  std::optional<std::string> title;
  std::optional<std::string> titleBrief;
  std::optional<std::string> shortDescription;
  std::optional<std::string> pictureUrl;
  std::optional<EmfAttributes> emfAttributes;
};

struct PageItem {
  std::optional<Metadata> metadata;
  std::vector<Action> actions;
};

struct RetrievedResult {
  std::vector<PageItem> containers;
};

struct RetrieveItems {
  RetrievedResult resultObj;
};

struct PageContainer {
  std::optional<RetrieveItems> retrieveItems;
};

struct ResultObject {
  std::vector<PageContainer> containers;
};

struct PageResponse {
  ResultObject resultObj;
};

// Records of a meeting page.
struct SessionAttributes {
  std::optional<nlohmann::json> MeetingSessionKey;
  std::optional<nlohmann::json> sessionStartDate;
  std::optional<nlohmann::json> sessionEndDate;
};

struct ScheduleMetadata {
  std::optional<std::string> title;
  std::optional<std::string> contentSubtype;
  std::optional<SessionAttributes> emfAttributes;
};

struct ScheduleEvent {
  std::optional<ScheduleMetadata> metadata;
};

struct ScheduleGroup {
  std::optional<std::string> title;
  std::vector<ScheduleEvent> events;
};

struct SessionsRetrievedResult {
  std::vector<ScheduleGroup> containers;
};

struct SessionsRetrieveItems {
  SessionsRetrievedResult resultObj;
};

struct SessionsContainer {
  std::optional<std::string> layout;
  std::optional<SessionsRetrieveItems> retrieveItems;
};

struct SessionsResultObject {
  std::vector<SessionsContainer> containers;
};

struct MeetingSessionsResponse {
  SessionsResultObject resultObj;
};

// The page's items in page order: every container's retrieved items, container by container.
std::vector<const PageItem*> page_items(const PageResponse& page);

// One meeting of the season page.
struct TvMeeting {
  std::string code;
  std::string name;
  std::string location;
  std::string country_name;
  std::string picture_url;
  std::optional<std::uint32_t> page_id;
  base::time::UtcDateTime start;
  base::time::UtcDateTime end;
  std::uint32_t key = 0;
  bool is_test_event = false;

  bool operator==(const TvMeeting&) const = default;
};

// One Formula 1 session of a meeting's schedule.
struct TvSession {
  std::string title;
  base::time::UtcDateTime start;
  base::time::UtcDateTime end;
  std::uint32_t key = 0;
  bool live = false;

  bool operator==(const TvSession&) const = default;
};

// Why a page API request or a picture failed; it has only a debug form.
struct Error {
  enum class Kind {
    Http,
    MissingImagePath,
    SeasonNotFound,
    NoMeetingImages,
    NoSeasonMeetings,
    NoMeetingSessions,
  };
  Kind kind = Kind::Http;
  http::Error http;           // Http
  std::int32_t year = 0;      // SeasonNotFound, NoSeasonMeetings
  std::uint32_t page_id = 0;  // NoMeetingImages, NoMeetingSessions

  static Error from_http(http::Error error) { return {Kind::Http, std::move(error), 0, 0}; }
  static Error missing_image_path() { return {Kind::MissingImagePath, {}, 0, 0}; }
  static Error season_not_found(std::int32_t year) { return {Kind::SeasonNotFound, {}, year, 0}; }
  static Error no_meeting_images(std::uint32_t page_id) {
    return {Kind::NoMeetingImages, {}, 0, page_id};
  }
  static Error no_season_meetings(std::int32_t year) {
    return {Kind::NoSeasonMeetings, {}, year, 0};
  }
  static Error no_meeting_sessions(std::uint32_t page_id) {
    return {Kind::NoMeetingSessions, {}, 0, page_id};
  }

  // Http(Request { .. }), MissingImagePath, SeasonNotFound { year: 2031 }, NoMeetingImages
  // { page_id: 4214 }, ...
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

// Addresses below the web origin.
std::string page_api_base();
std::string page_url(std::uint32_t page_id);
std::string image_resizer_base();
std::string hero_image_url(std::string_view picture_path);
std::string meeting_image_url(std::string_view picture_path);

// The fixed page id of the years 2018 to 2026.
std::optional<std::uint32_t> fixed_season_page_id(std::int32_t year);
// The page id for `year` among the season archive page's items; `SeasonNotFound` when no
// item names a usable season.
base::expected<std::uint32_t, Error> season_page_id_in_archive(const PageResponse& archive,
                                                               std::int32_t year);
// The page id from the fixed table, else from the season archive page.
boost::asio::awaitable<base::expected<std::uint32_t, Error>> season_page_id(std::int32_t year);
boost::asio::awaitable<base::expected<PageResponse, Error>> season_page(std::int32_t year);

// The season's meetings ordered by start, equal starts in page order (one per key).
base::expected<std::vector<TvMeeting>, Error> meetings_of_page(const PageResponse& page,
                                                               std::int32_t year);
boost::asio::awaitable<base::expected<std::vector<TvMeeting>, Error>> season_meetings(
    std::int32_t year);

// The Formula 1 sessions of a meeting page ordered by start, adjacent duplicates removed.
base::expected<std::vector<TvSession>, Error> sessions_of_page(const MeetingSessionsResponse& page,
                                                               std::uint32_t page_id);
boost::asio::awaitable<base::expected<std::vector<TvSession>, Error>> meeting_sessions(
    std::uint32_t page_id);

// Meeting key to picture path from the season page; `NoMeetingImages` when there is none.
using MeetingImages = std::unordered_map<std::uint32_t, std::string>;
base::expected<MeetingImages, Error> images_of_page(const PageResponse& page,
                                                    std::uint32_t page_id);
boost::asio::awaitable<base::expected<MeetingImages, Error>> meeting_images(std::int32_t year);

// The resizer's picture path of a page's picture address; `MissingImagePath` when empty.
base::expected<std::string, Error> image_path(std::string_view url);
// The encoded picture bytes at hero (1600 x 900) or card (960 x 540) size.
boost::asio::awaitable<base::expected<std::vector<std::uint8_t>, Error>> hero_image(
    std::string picture_path);
boost::asio::awaitable<base::expected<std::vector<std::uint8_t>, Error>> meeting_image(
    std::string picture_path);

// Readers of loose attribute values; none for an absent value or one that does not fit.
std::optional<std::uint32_t> value_u32(const std::optional<nlohmann::json>& value);
std::optional<std::int64_t> value_i64(const std::optional<nlohmann::json>& value);
std::optional<base::time::UtcDateTime> value_datetime(const std::optional<nlohmann::json>& value);
std::optional<std::string> value_text(const std::optional<nlohmann::json>& value);
std::optional<bool> value_bool(const std::optional<nlohmann::json>& value);
// The text with its ASCII letters lower-cased, as page titles are matched.
std::string lower_ascii(std::string_view text);
// The page id after the first "PAGE" segment of an action uri.
std::optional<std::uint32_t> page_id_from_uri(std::string_view uri);

constexpr auto describe(base::record::Tag<Action>) {
  return base::record::fields("Action", base::record::field("uri", &Action::uri));
}

constexpr auto describe(base::record::Tag<EmfAttributes>) {
  using base::record::field;
  using E = EmfAttributes;
  return base::record::fields("EmfAttributes", field("MeetingKey", &E::MeetingKey),
                              field("Meeting_Code", &E::Meeting_Code),
                              field("Meeting_Name", &E::Meeting_Name),
                              field("Meeting_Country_Name", &E::Meeting_Country_Name),
                              field("Meeting_Location", &E::Meeting_Location),
                              field("Meeting_Start_Date", &E::Meeting_Start_Date),
                              field("Meeting_End_Date", &E::Meeting_End_Date),
                              field("PageID", &E::PageID), field("IsTestEvent", &E::IsTestEvent));
}

constexpr auto describe(base::record::Tag<Metadata>) {
  using base::record::field;
  return base::record::fields(
      "Metadata", field("title", &Metadata::title), field("titleBrief", &Metadata::titleBrief),
      field("shortDescription", &Metadata::shortDescription),
      field("pictureUrl", &Metadata::pictureUrl), field("emfAttributes", &Metadata::emfAttributes));
}

constexpr auto describe(base::record::Tag<PageItem>) {
  using base::record::field;
  return base::record::fields("PageItem", field("metadata", &PageItem::metadata),
                              field("actions", &PageItem::actions, base::record::defaulted));
}

constexpr auto describe(base::record::Tag<RetrievedResult>) {
  return base::record::fields(
      "RetrievedResult",
      base::record::field("containers", &RetrievedResult::containers, base::record::defaulted));
}

constexpr auto describe(base::record::Tag<RetrieveItems>) {
  return base::record::fields("RetrieveItems",
                              base::record::field("resultObj", &RetrieveItems::resultObj));
}

constexpr auto describe(base::record::Tag<PageContainer>) {
  return base::record::fields("PageContainer",
                              base::record::field("retrieveItems", &PageContainer::retrieveItems));
}

constexpr auto describe(base::record::Tag<ResultObject>) {
  return base::record::fields(
      "ResultObject",
      base::record::field("containers", &ResultObject::containers, base::record::defaulted));
}

constexpr auto describe(base::record::Tag<PageResponse>) {
  return base::record::fields("PageResponse",
                              base::record::field("resultObj", &PageResponse::resultObj));
}

constexpr auto describe(base::record::Tag<SessionAttributes>) {
  using base::record::field;
  using A = SessionAttributes;
  return base::record::fields(
      "SessionAttributes", field("MeetingSessionKey", &A::MeetingSessionKey),
      field("sessionStartDate", &A::sessionStartDate), field("sessionEndDate", &A::sessionEndDate));
}

constexpr auto describe(base::record::Tag<ScheduleMetadata>) {
  using base::record::field;
  using M = ScheduleMetadata;
  return base::record::fields("ScheduleMetadata", field("title", &M::title),
                              field("contentSubtype", &M::contentSubtype),
                              field("emfAttributes", &M::emfAttributes));
}

constexpr auto describe(base::record::Tag<ScheduleEvent>) {
  return base::record::fields("ScheduleEvent",
                              base::record::field("metadata", &ScheduleEvent::metadata));
}

constexpr auto describe(base::record::Tag<ScheduleGroup>) {
  using base::record::field;
  return base::record::fields("ScheduleGroup", field("title", &ScheduleGroup::title),
                              field("events", &ScheduleGroup::events, base::record::defaulted));
}

constexpr auto describe(base::record::Tag<SessionsRetrievedResult>) {
  return base::record::fields(
      "SessionsRetrievedResult",
      base::record::field("containers", &SessionsRetrievedResult::containers,
                          base::record::defaulted));
}

constexpr auto describe(base::record::Tag<SessionsRetrieveItems>) {
  return base::record::fields("SessionsRetrieveItems",
                              base::record::field("resultObj", &SessionsRetrieveItems::resultObj));
}

constexpr auto describe(base::record::Tag<SessionsContainer>) {
  using base::record::field;
  return base::record::fields("SessionsContainer", field("layout", &SessionsContainer::layout),
                              field("retrieveItems", &SessionsContainer::retrieveItems));
}

constexpr auto describe(base::record::Tag<SessionsResultObject>) {
  return base::record::fields("SessionsResultObject",
                              base::record::field("containers", &SessionsResultObject::containers,
                                                  base::record::defaulted));
}

constexpr auto describe(base::record::Tag<MeetingSessionsResponse>) {
  return base::record::fields(
      "MeetingSessionsResponse",
      base::record::field("resultObj", &MeetingSessionsResponse::resultObj));
}

}  // namespace data::f1::tv
