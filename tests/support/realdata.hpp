#pragma once
// Where the tests and benchmarks find the recorded sessions: the folder that the environment
// variable CORVANE_REALDATA_DIR names, else `shared/realdata` beside the checkout.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

// Thrown when the recordings are missing; a test that needs them fails with its one line.
struct MissingRealdata : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline std::filesystem::path realdata_setting() {
  const char* set = ::getenv("CORVANE_REALDATA_DIR");
  if (set && *set) return set;
  return (std::filesystem::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "realdata").lexically_normal();
}

// The folder of the recordings, or `inside` below it. Throws MissingRealdata when the folder
// is not there, so that no test that needs it passes or stops on a stranger error.
inline std::filesystem::path realdata(const std::filesystem::path& inside = {}) {
  const std::filesystem::path folder = realdata_setting();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    throw MissingRealdata("the recorded sessions are missing: no folder " + folder.string() +
                          " (set CORVANE_REALDATA_DIR to the folder of the recordings)");
  }
  return inside.empty() ? folder : folder / inside;
}

}  // namespace test_support
