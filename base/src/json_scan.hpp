#pragma once
// A plain scan of JSON text for the error path: the first fault of refused text, and the
// place of a fault found while reading parsed text.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace base::json::scan {

// The first fault of `text` in the reader's words, or an empty message when the scan
// finds none. Arrays and objects deeper than `max_level` are a fault.
Error diagnose(std::string_view text, std::size_t max_level);

enum class Spot { value_end, key_end };

// An error with `message` placed in valid `text`: at the last byte of the value that
// `path` leads to (element or member indices from the root, outermost first), or, for
// key_end, at the last byte of the key of the member the last step names.
Error place(std::string_view text, std::string message, std::span<const std::size_t> path,
            Spot spot);

// "recursion limit exceeded" at the first array or object deeper than json::max_level
// within the value that `path` leads to in valid `text`.
Error too_deep(std::string_view text, std::span<const std::size_t> path);

// An error with `message` placed after the first `end` bytes of `text`.
Error at(std::string_view text, std::string message, std::size_t end);

}  // namespace base::json::scan
