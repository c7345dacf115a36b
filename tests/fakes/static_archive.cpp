/*
 * Turns GET requests below "/static/" into file replies through one handler. It looks the path up
 * on disk first, by way of a cache that a mutex guards, and builds an index only when no file was
 * found and the name asked for is Index.json. An Index.json on disk therefore wins over a
 * generated one. Whatever neither way can answer ends as a 404.
 */
#include "fakes/static_archive.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

namespace fakes {

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// File bodies read once and kept while the file's size and modification time stay the
// same, so that serving a large file again costs no disk read.
class Bodies {
 public:
  std::optional<std::string> get(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    const auto size = fs::file_size(file, error);
    const auto changed = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    std::shared_ptr<const Kept> found;
    {
      std::lock_guard lock(mutex_);
      auto& kept = kept_[file];
      // The null test covers the entry that operator[] has just created. A changed file gets a new
      // Kept, so a caller still copying the old body is not disturbed.
      if (!kept || kept->size != size || kept->changed != changed)
        kept = std::make_shared<const Kept>(Kept{size, changed, read_file(file)});
      // Only the pointer is copied under the lock; the body, which may be large, is copied after
      // it is released.
      found = kept;
    }
    return found->body;
  }

 private:
  struct Kept {
    std::uintmax_t size = 0;
    fs::file_time_type changed;
    std::string body;
  };
  std::mutex mutex_;
  std::map<fs::path, std::shared_ptr<const Kept>> kept_;
};

// {"Feeds":{"TimingData":{"KeyFramePath":"TimingData.json","StreamPath":"TimingData.jsonStream"},...}}
std::string generated_index(const fs::path& folder) {
  nlohmann::json feeds = nlohmann::json::object();
  std::error_code error;
  // With an error code a missing folder yields no entries instead of throwing, so the result is
  // empty and the caller answers 404.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".jsonStream") continue;
    std::string topic = entry.path().stem().string();
    feeds[topic] = {{"KeyFramePath", topic + ".json"},
                    {"StreamPath", entry.path().filename().string()}};
  }
  if (feeds.empty()) return {};
  return nlohmann::json{{"Feeds", feeds}}.dump();
}

}  // namespace

Handler static_archive(fs::path root) {
  // The cache sits behind a shared_ptr, so copies of the handler share it.
  return [root = std::move(root), bodies = std::make_shared<Bodies>()](const RecordedRequest& request) {
    constexpr std::string_view prefix = "/static/";
    std::string_view path = request.path;
    if (request.method != "GET" || !path.starts_with(prefix) ||
        path.find("..") != std::string_view::npos) {
      return Reply::text(404, "not found");
    }
    const fs::path file = root / fs::path(path.substr(prefix.size()));
    if (auto body = bodies->get(file)) return Reply::text(200, std::move(*body), "application/json");
    if (file.filename() == "Index.json") {
      std::string index = generated_index(file.parent_path());
      if (!index.empty()) return Reply::json(std::move(index));
    }
    return Reply::text(404, "not found");
  };
}

void serve_static_archive(HttpServer& server, fs::path root) { server.fallback(static_archive(std::move(root))); }

}  // namespace fakes
