#pragma once
// Environment variables for a test: set or unset one for a scope, or point the program's
// per-user folder into a fresh temporary folder.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace test_support {

// Sets (or, with null, unsets) one variable while alive; the previous state comes back.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) previous_ = old;
    if (value) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A fresh temporary folder as XDG_CONFIG_HOME while alive, removed afterwards; the
// program's per-user folder is `folder()` inside it.
class ConfigHome {
 public:
  ConfigHome() : root_(make_root()), variable_("XDG_CONFIG_HOME", root_.c_str()) {}
  ~ConfigHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder() const { return root_ / "corvane"; }

 private:
  static std::filesystem::path make_root() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  std::filesystem::path root_;
  ScopedVariable variable_;
};

}  // namespace test_support
