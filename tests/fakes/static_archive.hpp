#pragma once
// A fake static archive for tests and benchmarks: serves the files of a folder tree below
// "/static/" as the live-timing host does.

#include <filesystem>

#include "fakes/http_server.hpp"

namespace fakes {

// Answers GET "/static/<path>" with the file `root/<path>` (404 when there is none). A
// session folder that holds stream files but no Index.json gets one naming each of its
// "<Topic>.jsonStream" files.
Handler static_archive(std::filesystem::path root);
// The server's fallback becomes `static_archive`; routes set on it still take precedence.
void serve_static_archive(HttpServer& server, std::filesystem::path root);

}  // namespace fakes
