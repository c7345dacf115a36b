#pragma once
// The home screen's pictures: the hero and card pictures of the page API as image handles.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "base/expected.hpp"
#include "data/home/error.hpp"
#include "gui/renderer.hpp"

namespace corvane::home {

// The hero picture (1600 x 900) of a page's picture address, decoded; errors as the home `Tv`
// error, bytes that are no picture as `Picture`.
boost::asio::awaitable<base::expected<gui::Image, data::home::Error>> hero_image(
    std::string picture_url);
// A meeting card's picture (960 x 540), the same way.
boost::asio::awaitable<base::expected<gui::Image, data::home::Error>> meeting_image(
    std::string picture_url);

}  // namespace corvane::home
