#include "src/home/images.hpp"

#include <utility>

#include "data/f1/tv.hpp"
#include "gui/window.hpp"

namespace corvane::home {

namespace {

base::expected<gui::Image, data::home::Error> to_image(
    base::expected<std::vector<std::uint8_t>, data::f1::tv::Error> bytes) {
  if (!bytes) return base::unexpected(data::home::Error::from_tv(std::move(bytes.error())));
  // Bytes the toolkit's decoder cannot read would draw as nothing: a failure, so that the
  // card keeps its text and asks again later. Checked here, off the GUI thread.
  if (!gui::window::icon_from_image(*bytes))
    return base::unexpected(data::home::Error::from_tv(data::f1::tv::Error::undecodable_image()));
  return gui::Image::from_bytes(std::move(*bytes));
}

}  // namespace

boost::asio::awaitable<base::expected<gui::Image, data::home::Error>> hero_image(
    std::string picture_url) {
  co_return to_image(co_await data::f1::tv::hero_image(std::move(picture_url)));
}

boost::asio::awaitable<base::expected<gui::Image, data::home::Error>> meeting_image(
    std::string picture_url) {
  co_return to_image(co_await data::f1::tv::meeting_image(std::move(picture_url)));
}

}  // namespace corvane::home
