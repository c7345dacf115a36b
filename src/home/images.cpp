/*
 * Fetches a picture through the F1 TV data layer and decodes its bytes into an image handle. Both
 * coroutines pass their result through one conversion, so failed downloads and failed decodings
 * leave as the same home error type.
 */
#include "src/home/images.hpp"

#include <utility>

#include "data/f1/tv.hpp"

namespace corvane::home {

namespace {

base::expected<gui::Image, data::home::Error> to_image(
    base::expected<std::vector<std::uint8_t>, data::f1::tv::Error> bytes) {
  // A failed download returns here, before the decoding dereferences the bytes.
  if (!bytes) return base::unexpected(data::home::Error::from_tv(std::move(bytes.error())));
  auto image = gui::Image::from_bytes(*bytes);
  if (!image) return base::unexpected(data::home::Error::from_picture(std::string(gui::error_text(image.error()))));
  return std::move(*image);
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
