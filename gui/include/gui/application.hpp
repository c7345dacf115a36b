#pragma once
// An application as the runtime drives it: boot gives the state and a first task; update
// turns a message into the next task and says which windows' views it may have changed;
// view, title and theme are asked per window.

#include <algorithm>
#include <concepts>
#include <string>
#include <utility>
#include <vector>

#include "gui/style.hpp"
#include "gui/subscription.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"

namespace gui {

// The windows whose view an update may have changed: none, some or all of them.
class Views {
 public:
  static Views none() { return Views(false, {}); }
  static Views all() { return Views(true, {}); }
  static Views of(std::vector<window::Id> windows) { return Views(false, std::move(windows)); }

  bool any() const { return all_ || !windows_.empty(); }
  bool includes(window::Id id) const { return all_ || std::ranges::find(windows_, id) != windows_.end(); }

 private:
  Views(bool all, std::vector<window::Id> windows) : all_(all), windows_(std::move(windows)) {}
  bool all_ = false;
  std::vector<window::Id> windows_;
};

// An update's outcome: its task, and the windows whose view, title or theme may differ. When
// any may, the runtime also asks for the subscriptions again; when none, it rebuilds nothing.
template <class Message>
struct Update {
  Task<Message> task;
  Views views = Views::all();
};

template <class A>
concept Application = requires(A& app, const A& capp, typename A::Message m, window::Id id) {
  requires std::same_as<decltype(app.update(std::move(m))), Task<typename A::Message>> ||
               std::same_as<decltype(app.update(std::move(m))), Update<typename A::Message>>;
  { capp.view(id) } -> std::same_as<Element<typename A::Message>>;
  { capp.title(id) } -> std::convertible_to<std::string>;
  { capp.theme(id) } -> std::convertible_to<Theme>;
  { capp.subscription() } -> std::same_as<Subscription<typename A::Message>>;
};

}  // namespace gui
