/*
 * Checks the F1TV side of the data: finding the page id of a season, reading loosely typed JSON
 * fields, turning a season page into meetings, and fetching pictures. A year is first mapped to a
 * page id, from a fixed table or from the archive page; that page is then read as a record and its
 * items become meetings or a map of pictures. Where requests are made, a fake server answers them,
 * and a newly set answer for a path replaces the one before it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/f1/tv.hpp"
#include "fakes/run.hpp"
#include "home_pages.hpp"

namespace {

namespace tv = data::f1::tv;
using base::time::UtcDateTime;
using fakes::run;
using home_pages::json;
using Kind = tv::Error::Kind;

// The value readers take an optional, where nullopt stands for a field that is absent.
std::optional<json> j(json value) { return value; }

tv::PageResponse archive_page(std::vector<std::pair<std::string, std::string>> items) {
  std::vector<json> out;
  for (auto& [title, uri] : items) {
    out.push_back({{"metadata", {{"title", title}}}, {"actions", json::array({{{"uri", uri}}})}});
  }
  return *base::record::read<tv::PageResponse>(home_pages::season_page(out).dump());
}

TEST(HomeTv, FixedSeasonPageIdsNeedNoRequest) {
  home_pages::Services services;
  EXPECT_EQ(run(tv::season_page_id(2018)).value(), 395u);
  EXPECT_EQ(run(tv::season_page_id(2023)).value(), 4214u);
  EXPECT_EQ(run(tv::season_page_id(2026)).value(), 12343u);
  EXPECT_TRUE(services.paths().empty());

  // Outside the table the archive page (493) is read.
  services.page(493,
                home_pages::season_page({{{"metadata", {{"title", "F1 2027"}}},
                                          {"actions", json::array({{{"uri", "/PAGE/777"}}})}}}));
  EXPECT_EQ(run(tv::season_page_id(2027)).value(), 777u);
  auto missing = run(tv::season_page_id(2017));
  EXPECT_EQ(missing.value(), 777u);  // every candidate later: the greatest wins
  // Both lookups outside the table read page 493, so its answer is not kept between calls; the
  // changed answer below depends on that.
  EXPECT_EQ(services.paths().size(), 2u);

  services.server.route("GET", "/2.0/A/ENG/WEB_DASH/ALL/PAGE/493/ANONYMOUS/14",
                        fakes::Reply::text(500, "down"));
  auto failed = run(tv::season_page_id(2030));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::Http);
  EXPECT_EQ(failed.error().http.kind, data::f1::http::Error::Kind::HttpStatus);
}

// An exact year wins, and the first item with it. Otherwise the greatest earlier year is taken,
// and if there is none, the greatest year overall. The year outranks the id: for 2030, year 2028
// with id 15000 beats 2027 with 20000. Between equal years in the fallback the greater id wins. A
// year is a run of exactly four digits, so 12345 is passed over, as is 1949 for being outside the
// window, and the search goes on in the same title.
TEST(HomeTv, SeasonLookupInTheArchivePage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> items;
    std::int32_t year;
    std::optional<std::uint32_t> page_id;
  } cases[] = {
      {"exact year",
       {{"2028 Season", "/PAGE/1"}, {"F1 2027", "/PAGE/2"}, {"Season 2029", "/PAGE/3"}},
       2027,
       2},
      {"first of two equal years", {{"2027", "/PAGE/5"}, {"2027 again", "/PAGE/6"}}, 2027, 5},
      {"1949 outside the window", {{"1949 then 2021", "/PAGE/9"}}, 2021, 9},
      {"five-digit run passed over", {{"12345 2020", "/PAGE/9"}}, 2020, 9},
      {"letters end a run", {{"2020abc", "/PAGE/9"}}, 2020, 9},
      {"greatest earlier year", {{"2027", "/PAGE/20000"}, {"2028", "/PAGE/15000"}}, 2030, 15000},
      {"all later: greatest overall",
       {{"2027", "/PAGE/20000"}, {"2028", "/PAGE/15000"}},
       2017,
       15000},
      {"equal earlier years: greatest id",
       {{"2028", "/PAGE/15000"}, {"2028", "/PAGE/16000"}},
       2030,
       16000},
      {"no four-digit year", {{"Season 99", "/PAGE/9"}}, 2030, std::nullopt},
      {"uri without page segment", {{"2030", "/detail/x"}}, 2030, std::nullopt},
      {"empty page", {}, 2030, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = tv::season_page_id_in_archive(archive_page(c.items), c.year);
    if (c.page_id) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, *c.page_id) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), tv::Error::season_not_found(c.year)) << c.name;
    }
  }

  // Only the first action counts.
  json item = {{"metadata", {{"title", "2030"}}},
               {"actions", json::array({json::object(), {{"uri", "/PAGE/4"}}})}};
  // The title has the exact year, yet the item gives no id: its first action is empty, and the
  // link in the second is not looked at.
  auto page = *base::record::read<tv::PageResponse>(home_pages::season_page({item}).dump());
  EXPECT_FALSE(tv::season_page_id_in_archive(page, 2030));
}

// One trailing variant name is removed together with the slash before it, and outer slashes are
// trimmed after that. The order explains two near-identical cases: /landscape_web shrinks to
// nothing and is an error, while landscape_web without a slash has nothing to remove and stays. Of
// two variant names at the end, just the last goes.
TEST(HomeTv, PicturePaths) {
  struct Case {
    const char* url;
    const char* path;  // null: MissingImagePath
  } cases[] = {
      {"a/b/landscape_web", "a/b"},
      {"/a/b/", "a/b"},
      {"x/landscape_hero_web/landscape_web", "x/landscape_hero_web"},
      {"landscape_web", "landscape_web"},
      {"a/square_web", "a"},
      {"/landscape_web", nullptr},
      {"///", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = tv::image_path(c.url);
    if (c.path) {
      EXPECT_EQ(got.value(), c.path) << c.url;
    } else {
      ASSERT_FALSE(got) << c.url;
      EXPECT_EQ(base::debug::compact(got.error()), "MissingImagePath");
    }
  }
}

// The id is the segment right after the first PAGE, and the whole segment must be a number that
// fits 32 bits. An empty segment, a trailing space or a number too large gives none, and a second
// PAGE later in the link is not tried.
TEST(HomeTv, PageIdsFromUris) {
  struct Case {
    const char* uri;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"detail/PAGE/1234/x", 1234},       {"/PAGE/+7", 7},
      {"/page/12", std::nullopt},         {"/x/PAGE", std::nullopt},
      {"/PAGE//12", std::nullopt},        {"/PAGE/4294967295", 4294967295u},
      {"/PAGE/4294967296", std::nullopt}, {"/PAGE/1 ", std::nullopt},
      {"/PAGE/x/PAGE/3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tv::page_id_from_uri(c.uri), c.id) << c.uri;
}

TEST(HomeTv, ValueReaders) {
  // This is 2^63, one more than a signed 64-bit integer can hold.
  const json big = std::uint64_t{9223372036854775808u};
  // value_u32
  EXPECT_EQ(tv::value_u32(j(" 42 ")), 42u);
  EXPECT_EQ(tv::value_u32(j("+7")), 7u);
  EXPECT_EQ(tv::value_u32(j(42)), 42u);
  EXPECT_EQ(tv::value_u32(j(4294967295u)), 4294967295u);
  // Spaces around the number and a plus sign are accepted, but a minus sign is not, even in -0.
  // JSON numbers must be integers in range, so 5.0 is refused although its value is whole.
  for (json none : {json("-0"), json("+"), json(""), json("1 2"), json("4294967296"),
                    json(4294967296), json(-1), json(5.0), json(true), json::array()}) {
    EXPECT_EQ(tv::value_u32(j(none)), std::nullopt) << none.dump();
  }
  EXPECT_EQ(tv::value_u32(std::nullopt), std::nullopt);
  // value_i64
  EXPECT_EQ(tv::value_i64(j("-42")), -42);
  EXPECT_EQ(tv::value_i64(j(-42)), -42);
  // Unlike value_u32, this reader does not trim spaces.
  EXPECT_EQ(tv::value_i64(j(" 42")), std::nullopt);
  EXPECT_EQ(tv::value_i64(j(1.0)), std::nullopt);
  EXPECT_EQ(tv::value_i64(j(big)), std::nullopt);
  // value_datetime
  EXPECT_EQ(tv::value_datetime(j(0)), UtcDateTime::from_civil(1970, 1, 1));
  EXPECT_EQ(tv::value_datetime(j(-1)),
            UtcDateTime::from_civil(1969, 12, 31, 23, 59, 59, 999000000));
  // The offset is applied, so 15:00 at +03:00 becomes 12:00 UTC. A text without a zone is refused
  // in the cases below.
  EXPECT_EQ(tv::value_datetime(j("2024-03-08T15:00:00+03:00")),
            UtcDateTime::from_civil(2024, 3, 8, 12));
  EXPECT_EQ(tv::value_datetime(j("2024-03-08 15:00:00Z")), UtcDateTime::from_civil(2024, 3, 8, 15));
  for (json none : {json("2024-03-08T15:00:00"), json("2024-03-08"), json(" 2024-03-08T15:00:00Z"),
                    json(1.5), big, json(false)}) {
    EXPECT_EQ(tv::value_datetime(j(none)), std::nullopt) << none.dump();
  }
  // value_text
  EXPECT_EQ(tv::value_text(j("")), "");
  EXPECT_EQ(tv::value_text(j(-3)), "-3");
  EXPECT_EQ(tv::value_text(j(2.0)), "2.0");
  EXPECT_EQ(tv::value_text(j(true)), "true");
  EXPECT_EQ(tv::value_text(j(json::object())), std::nullopt);
  // value_bool: what makes a test event
  for (json yes : {json(" Yes "), json(1), json(-1), json(true), json("TRUE"), json("1")}) {
    EXPECT_EQ(tv::value_bool(j(yes)), true) << yes.dump();
  }
  for (json no : {json("0"), json("no"), json(0), json(false)}) {
    EXPECT_EQ(tv::value_bool(j(no)), false) << no.dump();
  }
  // Values that are neither clearly yes nor no give nullopt instead of false. The number 2^63 is
  // nonzero but lies outside the signed 64-bit range, so it gives none too.
  for (json none : {json(2.0), json(""), json("maybe"), big, json::array()}) {
    EXPECT_EQ(tv::value_bool(j(none)), std::nullopt) << none.dump();
  }
}

TEST(HomeTv, PageRecordsAreStrictWhereTheyMustBe) {
  home_pages::Services services;
  // metadata null is none; metadata as a text fails the whole page.
  services.page(4214, home_pages::season_page({{{"metadata", nullptr}}}));
  // The page itself can be read; the error arises a step later, when no item yields a meeting.
  auto empty = run(tv::season_meetings(2023));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), tv::Error::no_season_meetings(2023));

  services.page(4214, home_pages::season_page({{{"metadata", "text"}}}));
  auto bad = run(tv::season_page(2023));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, Kind::Http);
  EXPECT_EQ(bad.error().http.kind, data::f1::http::Error::Kind::Parsing);

  // A listed key given twice fails; a null list fails, an absent one is empty.
  services.server.route("GET", "/2.0/A/ENG/WEB_DASH/ALL/PAGE/4214/ANONYMOUS/14",
                        fakes::Reply::json(R"({"resultObj":{"containers":null}})"));
  EXPECT_FALSE(run(tv::season_page(2023)));
  services.server.route("GET", "/2.0/A/ENG/WEB_DASH/ALL/PAGE/4214/ANONYMOUS/14",
                        fakes::Reply::json(R"({"resultObj":{},"resultObj":{}})"));
  EXPECT_FALSE(run(tv::season_page(2023)));
  // Strictness ends at the listed keys: the unknown key is skipped with its nested value, and the
  // missing containers list reads as empty.
  services.server.route("GET", "/2.0/A/ENG/WEB_DASH/ALL/PAGE/4214/ANONYMOUS/14",
                        fakes::Reply::json(R"({"resultObj":{},"other":[1,{}]})"));
  auto absent = run(tv::season_page(2023));
  ASSERT_TRUE(absent) << base::debug::compact(absent.error());
  EXPECT_TRUE(absent->resultObj.containers.empty());
}

// For a repeated key, a later item replaces the kept one when it brings a page id or picture that
// the kept one lacks. The replacement is whole and not a merge: in the second case the later
// item's picture wins and page id 50 is lost.
TEST(HomeTv, SeasonMeetingsAndDuplicateKeys) {
  using home_pages::meeting_item;
  const std::string start = "2023-03-01T00:00:00Z", end = "2023-03-03T00:00:00Z";
  struct Case {
    const char* name;
    std::vector<json> items;
    std::optional<std::uint32_t> page_id;
    std::string picture;
  } cases[] = {
      {"later item with a page id wins",
       {meeting_item(1, start, end), meeting_item(1, start, end, "", "/PAGE/50")},
       50,
       ""},
      {"later item with a picture replaces whole",
       {meeting_item(1, start, end, "", "/PAGE/50"), meeting_item(1, start, end, "pic")},
       std::nullopt,
       "pic"},
      {"both complete: first wins",
       {meeting_item(1, start, end, "a", "/PAGE/50"), meeting_item(1, start, end, "b", "/PAGE/60")},
       50,
       "a"},
  };
  for (const auto& c : cases) {
    auto page = *base::record::read<tv::PageResponse>(home_pages::season_page(c.items).dump());
    auto got = tv::meetings_of_page(page, 2023);
    ASSERT_TRUE(got) << c.name;
    ASSERT_EQ(got->size(), 1u) << c.name;
    EXPECT_EQ((*got)[0].page_id, c.page_id) << c.name;
    EXPECT_EQ((*got)[0].picture_url, c.picture) << c.name;
  }

  // Ordered by start; equal starts keep page order; items without an end give nothing.
  json no_end = meeting_item(9, start, end);
  no_end["metadata"]["emfAttributes"].erase("Meeting_End_Date");
  json bad_end = meeting_item(8, start, end);
  bad_end["metadata"]["emfAttributes"]["Meeting_End_Date"] = "soon";
  json test = meeting_item(7, "2023-02-01T00:00:00Z", end);
  test["metadata"]["emfAttributes"]["IsTestEvent"] = " yes";
  json named = meeting_item(6, start, end);
  named["metadata"]["emfAttributes"].erase("Meeting_Name");
  // This attribute supplies the page id as a number, in place of a /PAGE/ link.
  named["metadata"]["emfAttributes"]["PageID"] = 66;
  named["metadata"]["shortDescription"] = "";
  std::vector<json> items = {meeting_item(3, "2023-05-01T00:00:00Z", end),
                             meeting_item(5, start, end),
                             no_end,
                             meeting_item(4, start, end),
                             bad_end,
                             test,
                             named};
  auto page = *base::record::read<tv::PageResponse>(home_pages::season_page(items).dump());
  auto got = tv::meetings_of_page(page, 2023).value();
  std::vector<std::uint32_t> keys;
  for (const auto& m : got) keys.push_back(m.key);
  // Key 7 starts in February and key 3 in May. Keys 5, 4 and 6 share 1 March and keep their page
  // order, while 9 without an end and 8 with an unreadable one are gone.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{7, 5, 4, 6, 3}));
  EXPECT_TRUE(got[0].is_test_event);
  EXPECT_FALSE(got[1].is_test_event);
  EXPECT_EQ(got[1].name, "Grand Prix 5");
  EXPECT_EQ(got[1].location, "Place 5");
  EXPECT_EQ(got[3].name, "");  // shortDescription present though empty
  EXPECT_EQ(got[3].page_id, 66u);
}

TEST(HomeTv, PicturesAndTheirMap) {
  home_pages::Services services;
  // Answers with the requested path and query as the image body, so the returned bytes show which
  // address was asked for.
  services.server.fallback([](const fakes::RecordedRequest& r) {
    return fakes::Reply::text(200, r.path + "?" + r.query, "image/png");
  });
  // The variant name at the end of the picture address is cut off and the one wanted is put in its
  // place: landscape_hero_web at 1600 by 900 here, landscape_web at 960 by 540 for the card.
  auto hero = run(tv::hero_image("/a/b/landscape_web"));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  const std::string hero_text(hero->begin(), hero->end());
  EXPECT_EQ(hero_text,
            "/image-resizer/image/a/b/landscape_hero_web?w=1600&h=900&q=HI&o=L&fallback=true");
  auto card = run(tv::meeting_image("c"));
  EXPECT_EQ(std::string(card->begin(), card->end()),
            "/image-resizer/image/c/landscape_web?w=960&h=540&q=HI&fallback=true");
  auto missing = run(tv::meeting_image("/"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::MissingImagePath);
  EXPECT_EQ(services.paths().size(), 2u);  // no request for the missing path

  using home_pages::meeting_item;
  const std::string d = "2023-03-01T00:00:00Z";
  json zero = meeting_item(0, d, d, "zero");
  json negative = meeting_item(5, d, d, "neg");
  negative["metadata"]["emfAttributes"]["MeetingKey"] = -5;
  json fraction = meeting_item(6, d, d, "frac");
  fraction["metadata"]["emfAttributes"]["MeetingKey"] = "6.0";
  services.page(4214, home_pages::season_page(
                          {meeting_item(1, d, d, "first"), meeting_item(1, d, d, "second"),
                           meeting_item(2, d, d, ""), zero, negative, fraction}));
  auto images = run(tv::meeting_images(2023));
  ASSERT_TRUE(images) << base::debug::compact(images.error());
  // For a key listed twice the last picture wins, unlike in meetings_of_page, where the first
  // complete item stays. Meeting 2 has an empty picture, and the keys 0, -5 and 6.0 are not
  // usable, so one entry is left.
  EXPECT_EQ(*images, (tv::MeetingImages{{1, "second"}}));

  services.page(4214, home_pages::season_page({meeting_item(2, d, d, "")}));
  auto none = run(tv::meeting_images(2023));
  // A page that yields no picture is an error and not an empty map; the error names the page id,
  // which for 2023 is 4214.
  ASSERT_FALSE(none);
  EXPECT_EQ(base::debug::compact(none.error()), "NoMeetingImages { page_id: 4214 }");
}

TEST(HomeTv, DebugForms) {
  EXPECT_EQ(base::debug::compact(tv::Error::season_not_found(2031)), "SeasonNotFound { year: 2031 }");
  EXPECT_EQ(base::debug::compact(tv::Error::no_meeting_sessions(7)), "NoMeetingSessions { page_id: 7 }");
  // The HTTP error is printed in full inside the tv error, with its text field in quotes.
  EXPECT_EQ(base::debug::compact(tv::Error::from_http(data::f1::http::Error::http_status("u", 404))),
            "Http(HttpStatus { url: \"u\", status: 404 })");
}

}  // namespace
