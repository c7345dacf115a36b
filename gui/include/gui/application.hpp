#pragma once
// An application as the runtime drives it: boot gives the state and a first task; update
// turns a message into the next task; view, title and theme are asked per window; an
// application may also name the messages that need no new view.

#include <concepts>
#include <string>
#include <utility>

#include "gui/style.hpp"
#include "gui/subscription.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"

namespace gui {

template <class A>
concept Application = requires(A& app, const A& capp, typename A::Message m, window::Id id) {
  { app.update(std::move(m)) } -> std::same_as<Task<typename A::Message>>;
  { capp.view(id) } -> std::same_as<Element<typename A::Message>>;
  { capp.title(id) } -> std::convertible_to<std::string>;
  { capp.theme(id) } -> std::convertible_to<Theme>;
  { capp.subscription() } -> std::same_as<Subscription<typename A::Message>>;
};

// An application that can tell, before its update, that a message changes no view, title or
// subscription of it; the runtime then runs that update alone and rebuilds nothing.
template <class A>
concept QuietMessages = requires(const A& app, const typename A::Message& m) {
  { app.quiet(m) } -> std::same_as<bool>;
};

}  // namespace gui
