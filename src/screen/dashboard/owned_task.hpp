#pragma once
// A task the dashboard started, aborted when it is replaced or its owner ends.

#include <utility>

#include "gui/task.hpp"

namespace corvane::screen::dashboard {

class OwnedTask {
 public:
  OwnedTask() = default;
  OwnedTask(OwnedTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  OwnedTask& operator=(OwnedTask&&) = delete;
  ~OwnedTask() { handle_.abort(); }
  void abort() { std::exchange(handle_, {}).abort(); }

  // The task, made abortable; the previous one is aborted.
  template <class M>
  gui::Task<M> own(gui::Task<M> task) {
    auto [abortable, handle] = gui::task::abortable(std::move(task));
    handle_.abort();
    handle_ = std::move(handle);
    return std::move(abortable);
  }

 private:
  gui::task::Handle handle_;
};

}  // namespace corvane::screen::dashboard
